#!/usr/bin/env bash
# A notification that arrives as the notifications window closes itself, on the real program, for one build or
# two side by side (not a test; nothing here passes or fails on a figure). Another device dismisses the last
# card; the emptied page closes its window 1.5 s later. The moment the window goes is measured first (the
# latest of CALIBRATE tries, counted from the publishing of the dismissal); then a new notification is published
# at every STEP ms from FROM ms before to TO ms after that moment, REPEAT times over: how many were lost (no
# window shows them) and how many were listed twice (two windows, or a second card), with the offsets at which
# they were lost. Each round runs the builds one after the other, alternating which goes first, each on a client
# and topic of its own.
# Usage: close_race.sh BUILD_DIR [SECOND_BUILD_DIR]
#   REPEAT=3  FROM=200  TO=50  STEP=10  CALIBRATE=3  BUSY=0 (busy loops beside the program, one per core asked)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: close_race.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-close-race} ROAD_LIMIT=${ROAD_LIMIT:-14400} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin close-race-figures "$@"
source "$here/figures_lib.sh"
source "$root/client/tests/e2e/road/close_race_lib.sh"
REPEAT=${REPEAT:-3}
FROM=${FROM:-200}
TO=${TO:-50}
STEP=${STEP:-10}
CALIBRATE=${CALIBRATE:-3}
BUSY=${BUSY:-0}

road_start_x
road_start_pulse
road_start_server
for ((i = 0; i < BUSY; i++)); do
    (while :; do :; done) &
    ROAD_PIDS+=("$!")
done

TOPIC_PREFIX=race
declare -A lost twice tries where
part_sweep() {
    local b=$1 moment offset
    client_up "$b"
    moment=0
    for ((i = 0; i < CALIBRATE; i++)); do
        race_close_moment "$cid"
        [ "$RACE_CLOSE_MS" -le "$moment" ] || moment=$RACE_CLOSE_MS
    done
    for ((offset = -FROM; offset <= TO; offset += STEP)); do
        race_try "$cid" $((moment + offset))
        tries[$b]=$((${tries[$b]:-0} + 1))
        case $RACE_OUTCOME in
        lost) lost[$b]=$((${lost[$b]:-0} + 1)) where[$b]="${where[$b]:-} $offset" ;;
        twice) twice[$b]=$((${twice[$b]:-0} + 1)) ;;
        esac
    done
    client_down
    road_note "build $((b + 1)), round: window went at about $moment ms; lost so far ${lost[$b]:-0}, twice ${twice[$b]:-0}"
}

for ((round = 0; round < REPEAT; round++)); do alternate sweep "$round"; done

echo "close race: a notification published every $STEP ms from $FROM ms before to $TO ms after the emptied window goes, $REPEAT times; $BUSY busy loop(s) beside; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for b in "${!builds[@]}"; do
    echo "build ${builds[$b]}: ${tries[$b]:-0} tries, lost ${lost[$b]:-0}, listed twice ${twice[$b]:-0}; lost at (ms from the window going):${where[$b]:- none}"
done
