#!/usr/bin/env bash
# What a large server cache costs the program at start-up, for one build or two side by side (not a test;
# nothing here passes or fails on a figure). For each size the topic's cache holds notifications of 4 KB
# and three questions nobody has answered: the first message, one in the middle and the last. Taken per
# build: which of the three dialogs open, the program's peak resident memory (VmHWM of the program's own
# process) against a cache that holds only the three questions, and the time from the start of the program
# to its line for the last pending dialog (or to its live subscription when that dialog never opens), with the
# CPU time the program's own process had used by then (the machine may be shared; CPU time is not waited).
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: cache_figures.sh BUILD_DIR [SECOND_BUILD_DIR]      SIZES="10 160 500" (MB)  NOTE_BYTES=4096
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: cache_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-cache} ROAD_LIMIT=${ROAD_LIMIT:-3600} ROAD_SOUND=false
export ROAD_WAIT=${ROAD_WAIT:-600}
source "$root/client/tests/e2e/road/lib.sh"
road_begin cache-figures "$@"
source "$here/figures_lib.sh"
SIZES=${SIZES:-10 160 500}
NOTE_BYTES=${NOTE_BYTES:-4096}

road_start_x
road_start_pulse
road_start_server

# fill TOPIC MB FIRST MIDDLE LAST: the three questions, and between them notifications of NOTE_BYTES
# published four at a time, until the topic holds about MB megabytes.
fill() {
    python3 - "$ROAD_URL" "$@" "$NOTE_BYTES" <<'EOF'
import concurrent.futures, http.client, json, sys, time, urllib.parse, uuid
url, topic, mb, first, middle, last, note_bytes = sys.argv[1:8]
host = urllib.parse.urlparse(url)
def post(text):
    connection = http.client.HTTPConnection(host.hostname, host.port)
    connection.request("POST", "/" + topic, text.encode(), {"Content-Type": "application/json"})
    assert connection.getresponse().status == 200
    connection.close()
def question(qid):
    return json.dumps({"type": "question", "messageId": qid, "timestamp": int(time.time() * 1000), "repo": None,
                       "context": "Waiting in the cache.", "question": "Still waiting?",
                       "options": [{"label": "Yes", "value": "yes"}], "allowMultiple": False, "allowOther": False})
def note(_):
    body = "n" * (int(note_bytes) - 160)
    post(json.dumps({"type": "notification", "messageId": str(uuid.uuid4()), "timestamp": 1, "title": "Filler",
                     "body": body}))
count = int(mb) * 1000 * 1000 // (int(note_bytes) + 120)  # the server's event around each message
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    post(question(first))
    list(pool.map(note, range(count // 2)))
    post(question(middle))
    list(pool.map(note, range(count - count // 2)))
    post(question(last))
EOF
}

run_no=0
# measure BUILD TOPIC: starts a client of the build on the topic; sets took (ms to the last dialog's line, or to
# the subscription), cpu (the program's CPU ms by then), peak (VmHWM, KiB) and opened (which of first, middle,
# last opened).
measure() {
    local b=$1 topic=$2 cid pid start log end seen="" part
    run_no=$((run_no + 1))
    cid=c$run_no
    ROAD_TOPIC=$topic
    road_make_home "$cid" "desk-$cid"
    log=$ROAD_TMP/client-$cid.log
    start=$(road_now_ms)
    env -u SSH_CONNECTION -u XRDP_SESSION HOME="$ROAD_TMP/home-$cid" "${builds[$b]}/client/src/vorn-client" \
        </dev/null >"$ROAD_TMP/client-$cid.out" 2>"$log" &
    pid=$!
    ROAD_PIDS+=("$pid")
    printf -v "ROAD_CLIENT_PID_$cid" '%s' "$pid"
    until grep -Eq "^(Dialog window created: dialog-${ids[last]:0:8}|Subscribing to live)" "$log" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || road_fail "client $cid ended: $(tail -n 3 "$log")"
        sleep 0.02
    done
    end=$(road_now_ms)
    cpu=$(cpu_ms "$pid")
    road_wait_line "$cid" "^Subscribing to live ntfy messages: "
    sleep 3  # the dialogs' pages load; the peak below counts the program's own process only
    for part in first middle last; do
        grep -q "^Showing pending question from cache: ${ids[$part]}\$" "$log" && seen+="$part,"
    done
    took=$((end - start)) peak=$(status_field VmHWM "$pid") opened=${seen%,}
    grep -E '^(Cache poll|Skipped|Left out)' "$log" | head -n 2 | sed 's/^/    printed: /' >&2 || true
    kill "$pid" 2>/dev/null
    road_reap "$pid" 10 || kill -9 "$pid" 2>/dev/null
}

declare -A ids base
for size in 0 $SIZES; do
    ids=([first]=$(road_uuid) [middle]=$(road_uuid) [last]=$(road_uuid))
    topic=cache-$size
    started=$(road_now_ms)
    fill "$topic" "$size" "${ids[first]}" "${ids[middle]}" "${ids[last]}"
    sleep 2  # the programs start after every cached message: none reaches them again through the live stream
    echo "cache of $size MB ($(curl -sS "$ROAD_URL/_test/messages/$topic" | wc -c | awk '{ printf "%.0f", $1 / 1e6 }') MB as events) filled in $(seconds $(($(road_now_ms) - started)))"
    for ((b = 0; b < ${#builds[@]}; b++)); do
        measure "$b" "$topic"
        ms=$took hwm=$peak
        if [ "$size" = 0 ]; then
            base[$b]=$hwm
            echo "[$(label "$b")] only the three questions: peak $(mib "$hwm"); start -> last pending dialog $(seconds "$ms") (CPU $(seconds "${cpu%.*}")); opened: ${opened:-none}"
        else
            echo "[$(label "$b")] $size MB: opened ${opened:-none}; peak $(mib "$hwm") (+$(mib $((hwm - base[$b]))) against the" \
                "three questions alone); start -> $([ -n "$opened" ] && [[ $opened == *last* ]] && echo "last pending dialog" || echo "live subscription") $(seconds "$ms") (CPU $(seconds "${cpu%.*}"))"
        fi
    done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
