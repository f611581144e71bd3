#!/usr/bin/env bash
# What many questions cost the program, for one build or two side by side (not a test; nothing here passes or
# fails on a figure). Three parts, each on topics of its own:
#   cache:  N unanswered questions of about 600 bytes in the server's cache at start-up;
#   flood:  N small questions written to the live stream in one piece, a notification published right after,
#           then answers to all but the last three from another device;
#   repeat: a cache past the 64 MiB bound on kept questions (about 92,000 of them) followed by N more, all with
#           one id or all with ids of their own.
# Taken per build and case: the time from the start (or from the flood) to the live subscription, how many
# dialogs were built, the peak resident memory of the program's own process (VmHWM) and of its web process
# (the highest VmRSS sampled every 0.5 s), and for the flood how long the notification took to be listed and
# how many dialogs remain once the answers are in. A build that does not finish a case within LIMIT seconds is
# stopped there, and what it reached is said.
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: question_figures.sh BUILD_DIR [SECOND_BUILD_DIR]
#        PARTS="cache flood repeat"  CACHE="100 400 2000 100000"  FLOOD="1000 10000"  REPEAT="2000 8000"  LIMIT=90
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: question_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-questions} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
export ROAD_WAIT=${ROAD_WAIT:-600}
source "$root/client/tests/e2e/road/lib.sh"
road_begin question-figures "$@"
source "$here/figures_lib.sh"
PARTS=${PARTS:-cache flood repeat}
LIMIT=${LIMIT:-90}

road_start_x
road_start_pulse
road_start_server

# publish TOPIC COUNT ID_PREFIX SAME [MODE]: COUNT questions of about 600 bytes (SAME=1: all with the id
# ID_PREFIX; else a number of six digits, "-" and ID_PREFIX, so that each dialog's label names its number), published one by one (MODE=post) or, for MODE=raw, written to the
# live streams of TOPIC in one piece (the small questions of a flood then).
publish() {
    python3 - "$ROAD_URL" "$@" <<'EOF'
import concurrent.futures, http.client, json, sys, time, urllib.parse
url, topic, count, prefix, same = sys.argv[1:6]
mode = sys.argv[6] if len(sys.argv) > 6 else "post"
host = urllib.parse.urlparse(url)
count = int(count)
def qid(n):
    return prefix if same == "1" else f"{n:06d}-{prefix}"
def question(n):
    small = mode == "raw"
    return json.dumps({"type": "question", "messageId": qid(n), "timestamp": int(time.time() * 1000), "repo": None,
                       "context": "" if small else "Waiting in the cache. " + "c" * 380,
                       "question": f"Question {n}?", "options": [{"label": "Yes", "value": "yes"}],
                       "allowMultiple": False, "allowOther": False})
if mode == "raw":
    now = int(time.time())
    body = "".join(json.dumps({"id": f"f{n:011d}", "time": now, "event": "message", "topic": topic,
                               "message": question(n)}) + "\n" for n in range(count))
    connection = http.client.HTTPConnection(host.hostname, host.port, timeout=60)
    connection.request("POST", "/_test/raw/" + topic, body.encode())
    assert connection.getresponse().status == 200
    sys.exit(0)
def chunk(ns):
    connection = http.client.HTTPConnection(host.hostname, host.port, timeout=60)
    for n in ns:
        connection.request("POST", "/" + topic, question(n).encode(), {"Content-Type": "application/json"})
        response = connection.getresponse()
        response.read()
        assert response.status == 200, response.status
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    list(pool.map(chunk, [range(i, count, 4) for i in range(4)]))
EOF
}

# answer_all_but_three TOPIC COUNT PREFIX: answers from "phone-b" to the questions 000000-PREFIX up to the
# fourth last.
answer_all_but_three() {
    python3 - "$ROAD_URL" "$@" <<'EOF'
import concurrent.futures, http.client, json, sys, time, urllib.parse, uuid
url, topic, count, prefix = sys.argv[1:5]
host = urllib.parse.urlparse(url)
def chunk(ns):
    connection = http.client.HTTPConnection(host.hostname, host.port, timeout=60)
    for n in ns:
        text = json.dumps({"type": "answer", "messageId": str(uuid.uuid4()), "questionId": f"{n:06d}-{prefix}",
                           "timestamp": int(time.time() * 1000), "respondedFrom": "phone-b",
                           "selectedValues": ["yes"], "skipped": False})
        connection.request("POST", "/" + topic, text.encode(), {"Content-Type": "application/json"})
        response = connection.getresponse()
        response.read()
        assert response.status == 200, response.status
last = int(count) - 3
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    list(pool.map(chunk, [range(i, last, 4) for i in range(4)]))
EOF
}

# Samples the web process's resident memory until the file $2 exists; keeps the highest (KiB) in file $3.
sample_web() {
    local pid=$1 stop=$2 out=$3
    (peak=0
     while [ ! -e "$stop" ]; do
         web=$(web_pid "$pid")
         [ -z "$web" ] || { rss=$(status_field VmRSS "$web"); ((rss > peak)) && peak=$rss; }
         echo "$peak" >"$out"
         sleep 0.5
     done) &
    ROAD_PIDS+=("$!")
}

built_count() { grep -c '^Dialog window created: ' "$ROAD_TMP/client-$cid.log" || true; }
# Waits (at most until $1, in ms since the epoch) until the program's line $2 (a regex) is printed; sets
# reached to the time it was, or empty.
reach() {
    reached=""
    until grep -Eq "$2" "$ROAD_TMP/client-$cid.log"; do
        (($(road_now_ms) < $1)) || return 1
        kill -0 "$cpid" 2>/dev/null || return 1
        sleep 0.05
    done
    reached=$(road_now_ms)
}
# Waits until the count of built dialogs has stayed the same for 3 s, or the deadline $1 has passed.
settle_dialogs() {
    local last=-1 same_since
    same_since=$(road_now_ms)
    while (($(road_now_ms) < $1)); do
        now=$(built_count)
        if [ "$now" != "$last" ]; then last=$now same_since=$(road_now_ms); fi
        (($(road_now_ms) - same_since >= 3000)) && break
        sleep 0.25
    done
}
# Starts a client of build $1 on topic $2 without waiting for its subscription; sets cid, cpid, started.
start_client() {
    run_no=$((run_no + 1))
    cid=q$run_no build=$1
    ROAD_TOPIC=$2
    road_make_home "$cid" "desk-$cid"
    started=$(road_now_ms)
    env -u SSH_CONNECTION -u XRDP_SESSION HOME="$ROAD_TMP/home-$cid" "${builds[$build]}/client/src/vorn-client" \
        </dev/null >"$ROAD_TMP/client-$cid.out" 2>"$ROAD_TMP/client-$cid.log" &
    cpid=$!
    ROAD_PIDS+=("$cpid")
    printf -v "ROAD_CLIENT_PID_$cid" '%s' "$cpid"
    rm -f "$ROAD_TMP/stop-$cid"
    sample_web "$cpid" "$ROAD_TMP/stop-$cid" "$ROAD_TMP/web-$cid"
}
memory_text() {
    echo "program peak $(mib "$(status_field VmHWM "$cpid")"), web process peak $(mib "$(cat "$ROAD_TMP/web-$cid" 2>/dev/null || echo 0)")"
}
stop_client() {
    touch "$ROAD_TMP/stop-$cid"
    sleep 0.6
    client_down
}
printed() { grep -E "$1" "$ROAD_TMP/client-$cid.log" | head -n 2 | sed 's/^/    printed: /' || true; }

# Starts a client of build $1 on topic $2 and waits for its live subscription, at most LIMIT seconds: sets
# deadline and subscribed (what came of it).
start_until_subscribed() {
    start_client "$1" "$2"
    deadline=$((started + LIMIT * 1000))
    if reach "$deadline" '^Subscribing to live'; then subscribed="subscribed after $(seconds $((reached - started)))"
    else subscribed="NOT subscribed after ${LIMIT} s (stopped there)"; fi
}

part_cache() {
    local b=$1 n=$2 deadline subscribed
    start_until_subscribed "$b" "cache-$n"
    settle_dialogs "$deadline"
    say "cache of $n: $subscribed; $(built_count) dialogs built by $(seconds $(($(road_now_ms) - started))); $(memory_text)"
    printed '^(Left out|[0-9]+ question dialogs)'
    stop_client
}

part_flood() {
    local b=$1 n=$2 deadline listed published
    start_client "$b" "flood-$b-$n"
    road_wait_line "$cid" '^Subscribing to live'
    local flood_at
    flood_at=$(road_now_ms)
    publish "$ROAD_TOPIC" "$n" "fl$b$n" 0 raw
    published=$(road_now_ms)
    # When the bound's worth of dialogs has been built (each but the last then shown, or given up on).
    (until (($(built_count) >= 30)); do sleep 0.1; done; road_now_ms >"$ROAD_TMP/bound-$cid") &
    ROAD_PIDS+=("$!")
    ROAD_TOPIC=flood-$b-$n road_publish "$(road_notification "$(road_uuid)" "After the flood" "Published after $n questions.")"
    deadline=$((published + LIMIT * 1000))
    if reach "$deadline" '^Notifications window created'; then
        listed="notification's window built $(seconds $((reached - published))) after its publishing"
        if road_within $(((deadline - $(road_now_ms)) / 1000)) road_window_count_is "$cid" Notifications 1; then
            listed+=", shown after $(seconds $(($(road_now_ms) - published)))"
        else listed+=", NOT shown by the limit"; fi
    else listed="notification NOT listed after ${LIMIT} s"; fi
    settle_dialogs "$deadline"
    local bound="30 dialogs NOT built by then"
    [ -s "$ROAD_TMP/bound-$cid" ] && bound="30 dialogs built $(seconds $(($(cat "$ROAD_TMP/bound-$cid") - flood_at))) after the flood"
    say "flood of $n: $listed; $bound; $(built_count) dialogs built by $(seconds $(($(road_now_ms) - flood_at))) after the flood; $(memory_text)"
    if [ -z "${reached:-}" ] || (($(road_now_ms) >= deadline)); then
        say "  (stopped at the limit before the answers)"
    else
        local answered_at
        answered_at=$(road_now_ms)
        answer_all_but_three "$ROAD_TOPIC" "$n" "fl$b$n"
        reach $(($(road_now_ms) + LIMIT * 1000)) "^Received answer for question $(printf '%06d' $((n - 4)))-fl$b$n: " || true
        settle_dialogs $(($(road_now_ms) + LIMIT * 1000))
        sleep 2
        local open last3=0 id
        open=$(road_windows "$cid" VORN | grep -c . || true)
        for id in $((n - 3)) $((n - 2)) $((n - 1)); do
            grep -q "^Dialog window created: dialog-$(printf '%06d' "$id")-f\$" "$ROAD_TMP/client-$cid.log" && last3=$((last3 + 1))
        done
        say "  answers to all but the last 3, in $(seconds $(($(road_now_ms) - answered_at))): $open dialog windows remain visible; the last three's dialogs built: $last3 of 3; $(built_count) built in all"
    fi
    printed '^(Left out|[0-9]+ question dialogs)'
    stop_client
}

part_repeat() {
    local b=$1 kind=$2 n=$3 deadline subscribed
    start_until_subscribed "$b" "repeat-$kind-$n"
    say "$kind ids, $n past the bound: $subscribed; $(memory_text)"
    printed '^Left out'
    stop_client
}

round=0
for part in $PARTS; do
    case $part in
    cache)
        for n in ${CACHE:-100 400 2000 100000}; do
            t=$(road_now_ms)
            publish "cache-$n" "$n" "cq$n" 0
            echo "cache of $n questions ($(curl -sS "$ROAD_URL/_test/messages/cache-$n" | wc -c | awk '{ printf "%.1f", $1 / 1e6 }') MB as events) filled in $(seconds $(($(road_now_ms) - t)))"
            sleep 1.2  # the programs start in a later second: none of it comes again through the live stream
            round=$((round + 1))
            alternate cache "$round" "$n"
        done
        ;;
    flood)
        for n in ${FLOOD:-1000 10000}; do
            round=$((round + 1))
            alternate flood "$round" "$n"
        done
        ;;
    repeat)
        # What the 64 MiB bound keeps of these questions, then N more: one id for all, or ids of their own.
        kept=$((64 * 1024 * 1024 / (600 + 128)))
        for n in ${REPEAT:-2000 8000}; do
            for kind in same distinct; do
                t=$(road_now_ms)
                publish "repeat-$kind-$n" $((kept + n)) "rq$n" "$([ "$kind" = same ] && echo 1 || echo 0)"
                echo "$kind ids: $((kept + n)) questions published in $(seconds $(($(road_now_ms) - t)))"
                sleep 1.2
                round=$((round + 1))
                alternate repeat "$round" "$kind" "$n"
            done
        done
        ;;
    esac
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
done
