#!/usr/bin/env bash
# Page figures of the real program for one build or two side by side, alternating (not a test; nothing here
# passes or fails on a figure). Each round runs on a fresh client per build:
#   first    publish one notification -> its window mapped, and -> painted with its card: the first of the
#            screenshots taken back to back from the map (about 0.1-0.2 s apart) that differs from the window's
#            settled look (its screenshot 3 s later) in under 0.5 % of its pixels
#   dialogs  12 questions open at once: unique memory (USS: private clean + dirty) and threads of the web
#            process once all are painted and it is quiet
#   flood    Q questions published at once: peak and settled thread count of the web process
# Usage: pages_figures.sh BUILD_DIR [SECOND_BUILD_DIR]   PARTS="first dialogs flood" ROUNDS=5 Q=200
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
PARTS=${PARTS:-first dialogs flood}
ROUNDS=${ROUNDS:-5}
Q=${Q:-200}

road_start_x
road_start_pulse
road_start_server
maps=$ROAD_TMP/maps
watch_maps "$maps"

label() { basename "$(dirname "$(dirname "${builds[$1]}")")"; }
say() { echo "[$(label "$build")] $*"; }
run_no=0
client_up() {
    build=$1
    run_no=$((run_no + 1))
    ROAD_TOPIC=pages-$run_no
    road_make_home "r$run_no" "desk-r$run_no"
    VORN_CLIENT=${builds[$build]}/client/src/vorn-client road_start_client "r$run_no"
    cpid=$(road_client_pid "r$run_no")
}
client_down() {
    local web
    web=$(web_pid "$cpid")
    kill "$cpid" 2>/dev/null
    road_reap "$cpid" 10 || kill -9 "$cpid" 2>/dev/null
    [ -z "$web" ] || road_reap "$web" 10 || kill -9 "$web" 2>/dev/null
}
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
    until list=$(road_windows "r$run_no" Notifications) && [ -n "$list" ] && [ -n "$(map_time "$maps" "$list" "$start")" ]; do sleep 0.02; done
    for ((i = 0; i < 12; i++)); do
        timeout 5 import -window "$list" "$ROAD_TMP/first-$i.png" 2>/dev/null
        times+=("$(road_now_ms)")
    done
    sleep 3
    timeout 5 import -window "$list" "$ROAD_TMP/first-final.png" 2>/dev/null
    for ((i = 0; i < 12; i++)); do
        local differ
        differ=$(compare -metric AE "$ROAD_TMP/first-$i.png" "$ROAD_TMP/first-final.png" null: 2>&1 | cut -d' ' -f1)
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
    road_wait_windows "r$run_no" VORN 12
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
    road_wait_windows "r$run_no" VORN 1
    web=$(web_pid "$cpid")
    for ((i = 1; i < Q; i++)); do road_publish "$(road_question "$(road_uuid)")" & done
    deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        t=$(status_field Threads "$web")
        ((t > peak)) && peak=$t
        [ "$(road_windows "r$run_no" VORN | grep -c .)" -ge "$Q" ] && break
        sleep 0.2
    done
    wait
    quiet "$web"
    say "flood of $Q questions: $(road_windows "r$run_no" VORN | grep -c .) windows; web process threads peak $peak, settled $(status_field Threads "$web")"
    client_down
}

alternate() {
    local part=$1 round=$2
    if ((${#builds[@]} == 1)); then "part_$part" 0; return; fi
    if ((round % 2)); then "part_$part" 0 && "part_$part" 1; else "part_$part" 1 && "part_$part" 0; fi
}
for ((b = 0; b < ${#builds[@]}; b++)); do build=$b; say "build ${builds[$b]}"; done
for part in $PARTS; do
    rounds=$ROUNDS
    [ "$part" = first ] || rounds=$(((ROUNDS + 1) / 2))
    for ((round = 1; round <= rounds; round++)); do alternate "$part" "$round"; done
done
