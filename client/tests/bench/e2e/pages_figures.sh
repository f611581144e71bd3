#!/usr/bin/env bash
# Page figures of the real program for one build or two side by side, alternating (not a test; nothing here
# passes or fails on a figure). Each round runs on a fresh client per build:
#   first    publish one notification -> its window mapped, and -> painted with its card: the first of the
#            screenshots taken back to back from the map (about 0.1-0.2 s apart) that differs from the window's
#            settled look (its screenshot 3 s later) in under 0.5 % of its pixels
#   dialogs  12 questions open at once: unique memory (USS: private clean + dirty) and threads of the web
#            process once all are painted and it is quiet
#   flood    Q questions published at once: peak and settled thread count of the web process
#   tables   beside an open dialog (left) and an open list (right), N notifications each at one message's budget
#            (heavy.mjs tables), then one ordinary notification: how late the dialog answers clicks made while
#            they arrive (as cost.sh), when the ordinary one is listed (its short card on top of the list, seen on
#            screenshots), peak and settled resident memory of the web process and its main thread's CPU time
# Usage: pages_figures.sh BUILD_DIR [SECOND_BUILD_DIR]
#   PARTS="first dialogs flood tables" ROUNDS=5 Q=200 TABLES="100 300" LIMIT=150 (s, longest wait for a figure)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: pages_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-/tmp/pages-figures} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin pages_figures "$@"
source "$here/figures_lib.sh"
PARTS=${PARTS:-first dialogs flood tables}
TABLES=${TABLES:-100 300}
ROAD_SCREEN=2400x1024
ROUNDS=${ROUNDS:-5}
Q=${Q:-200}

road_start_x
road_start_pulse
road_start_server
maps=$ROAD_TMP/maps
watch_maps "$maps"

TOPIC_PREFIX=pages
HEAVY=$root/client/tests/e2e/road/heavy.mjs
LIMIT=${LIMIT:-150}
# Waits until the web process $1 used under 30 ms of CPU in each of 5 samples 0.2 s apart (at most 120 s).
quiet() {
    local n=0 last now deadline=$((SECONDS + 120))
    last=$(cpu_ms "$1")
    while [ $n -lt 5 ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        now=$(cpu_ms "$1")
        if awk -v a="$now" -v b="$last" 'BEGIN { exit !(a - b < 30) }'; then n=$((n + 1)); else n=0; fi
        last=$now
    done
}

part_first() {
    local start list at shots=() times=() i final painted=""
    client_up "$1"
    start=$(road_now_ms)
    road_publish "$(road_notification "$(road_uuid)" "Build finished" "Step **12** passed in \`3 s\`: see the [log](https://example.com/12).")"
    until list=$(road_windows "$cid" Notifications) && [ -n "$list" ] && [ -n "$(map_time "$maps" "$list" "$start")" ]; do sleep 0.02; done
    for ((i = 0; i < 12; i++)); do
        timeout 5 import -window "$list" "$ROAD_TMP/first-$i.png" 2>/dev/null
        times+=("$(road_now_ms)")
    done
    sleep 3
    timeout 5 import -window "$list" "$ROAD_TMP/first-final.png" 2>/dev/null
    for ((i = 0; i < 12; i++)); do
        local differ
        # compare's status says whether the images differ: the count is what is read.
        differ=$(compare -metric AE "$ROAD_TMP/first-$i.png" "$ROAD_TMP/first-final.png" null: 2>&1 || true)
        differ=${differ%% *}
        if awk -v d="$differ" 'BEGIN { exit !(d < 1000) }'; then painted=$((times[i] - start)); break; fi
    done
    at=$(map_time "$maps" "$list" "$start")
    say "first notification: window mapped $((at - start)) ms, painted with its card ${painted:-not within 12 shots} ms after the publish"
    client_down
}

part_dialogs() {
    local i web
    client_up "$1"
    for ((i = 1; i <= 12; i++)); do road_publish "$(road_question "$(road_uuid)")"; done
    road_wait_windows "$cid" VORN 12
    web=$(web_pid "$cpid")
    sleep 2
    quiet "$web"
    say "12 dialogs: web process USS $(mib "$(private_kib "$web")"), threads $(status_field Threads "$web")"
    client_down
}

part_flood() {
    local i web peak=0 t deadline
    client_up "$1"
    road_publish "$(road_question "$(road_uuid)")"
    road_wait_windows "$cid" VORN 1
    web=$(web_pid "$cpid")
    local publishers=()
    for ((i = 1; i < Q; i++)); do
        road_publish "$(road_question "$(road_uuid)")" &
        publishers+=("$!")
    done
    deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        t=$(status_field Threads "$web")
        ((t > peak)) && peak=$t
        [ "$(road_windows "$cid" VORN | grep -c .)" -ge "$Q" ] && break
        sleep 0.2
    done
    wait "${publishers[@]}"
    quiet "$web"
    say "flood of $Q questions: $(road_windows "$cid" VORN | grep -c .) windows; web process threads peak $peak, settled $(status_field Threads "$web")"
    client_down
}

# The list's top card is short (an ordinary notification; the newest table is tall, and collapsed ones are
# below it).
short_on_top() {
    local top bottom rest
    timeout 5 import -window "$1" "$ROAD_TMP/top.png" 2>/dev/null || return 1
    read -r top bottom rest <<<"$(road_tool boxes "$ROAD_TMP/top.png" | head -n 1)"
    [ -n "$bottom" ] && ((top < 80 && bottom - top < 150))
}

part_tables() {
    local n=$2 window list web w0 publisher watcher deadline listed k=0
    lates=()
    client_up "$1"
    road_publish "$(road_question "$(road_uuid)")"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    timeout 5 xdotool windowmove "$window" 0 128
    locate_cards "$window"
    road_publish "$(road_notification "$(road_uuid)" "Before" "The list is open.")"
    road_wait_windows "$cid" Notifications 1
    list=$(road_windows "$cid" Notifications)
    timeout 5 xdotool windowmove "$list" 1400 128
    road_wait_painted "$list" "list-$run_no"
    web=$(web_pid "$cpid")
    w0=$(cpu_ms "$web" "$web")
    node "$HEAVY" tables "$ROAD_URL/$ROAD_TOPIC" "$n" "t$run_no" &
    publisher=$!
    ROAD_PIDS+=("$publisher")
    # The clicks go on while the tables arrive and until the ordinary notification published after them is listed
    # (watched beside them), at most LIMIT s.
    (wait_publisher() { ! kill -0 "$publisher" 2>/dev/null; }
     road_within "$LIMIT" wait_publisher
     start=$(road_now_ms)
     road_publish "$(road_notification "$(road_uuid)" "After" "An **ordinary** notification.")"
     road_within "$LIMIT" short_on_top "$list" && echo $(($(road_now_ms) - start)) >"$ROAD_TMP/listed-$run_no") &
    watcher=$!
    ROAD_PIDS+=("$watcher")
    deadline=$((SECONDS + 2 * LIMIT))
    while kill -0 "$watcher" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        k=$((k + 1))
        probe "$window" $((k % 2 ? 2 : 1))
        sleep 0.3
    done
    wait "$publisher" || say "publishing the tables failed"
    wait "$watcher"
    [ -s "$ROAD_TMP/listed-$run_no" ] && listed="$(seconds "$(cat "$ROAD_TMP/listed-$run_no")")" || listed="not within ${LIMIT}s"
    quiet "$web"
    say "$n tables: the dialog showed a click's choice after: $(late_figures); the ordinary notification listed" \
        "$listed after its publish; web RSS peak $(mib "$(status_field VmHWM "$web")")," \
        "settled $(mib "$(status_field VmRSS "$web")"); web main thread $(seconds $(($(cpu_ms "$web" "$web") - w0)))"
    timeout 5 import -window "$list" "$ROAD_OUT/tables-$n-$(label "$1").png" 2>/dev/null
    client_down
}

for ((b = 0; b < ${#builds[@]}; b++)); do build=$b; say "build ${builds[$b]}"; done
for part in $PARTS; do
    if [ "$part" = tables ]; then
        round=1
        for n in $TABLES; do alternate tables "$round" "$n"; round=$((round + 1)); done
        continue
    fi
    rounds=$ROUNDS
    [ "$part" = first ] || rounds=$(((ROUNDS + 1) / 2))
    for ((round = 1; round <= rounds; round++)); do alternate "$part" "$round"; done
done
