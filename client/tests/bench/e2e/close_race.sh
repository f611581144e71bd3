#!/usr/bin/env bash
# A notification that arrives as the notifications window closes itself, on the real program, for one build or
# two side by side (not a test; nothing here passes or fails on a figure). Another device dismisses the last
# card; the emptied page closes its window 1.5 s later. The moment the window goes is measured first (the
# latest of CALIBRATE tries, counted from the publishing of the dismissal). Then two parts, each counting the
# notifications lost (no window shows them) and listed twice (two windows, or a second card):
#   sweep      a new notification published at every STEP ms from FROM ms before to TO ms after that moment
#   staircase  TRIES notifications, each a little later than the one before when it found the window still open
#              and a little earlier when it found it gone (20 ms, halved at each turn down to 2 ms): most meet
#              the window as it closes
# Each round runs the builds one after the other, alternating which goes first, each on a client and topic of
# its own; REPEAT rounds.
# Usage: close_race.sh BUILD_DIR [SECOND_BUILD_DIR]
#   REPEAT=3  FROM=200  TO=50  STEP=10  TRIES=40  CALIBRATE=3  BUSY=0 (busy loops beside the program)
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
TRIES=${TRIES:-40}
declare -A lost twice tries where
# Adds the outcome of the last try of build $1 in part $2 at offset $3 to the counts.
count() {
    tries[$1-$2]=$((${tries[$1-$2]:-0} + 1))
    case $RACE_OUTCOME in
    lost) lost[$1-$2]=$((${lost[$1-$2]:-0} + 1)) where[$1-$2]="${where[$1-$2]:-} $3" ;;
    twice) twice[$1-$2]=$((${twice[$1-$2]:-0} + 1)) ;;
    esac
}
part_race() {
    local b=$1 moment=0 offset
    client_up "$b"
    for ((i = 0; i < CALIBRATE; i++)); do
        race_close_moment "$cid"
        [ "$RACE_CLOSE_MS" -le "$moment" ] || moment=$RACE_CLOSE_MS
    done
    for ((offset = -FROM; offset <= TO; offset += STEP)); do
        race_try "$cid" $((moment + offset))
        count "$b" sweep "$offset"
    done
    RACE_COUNT=()
    RACE_BAD=()
    race_staircase "$cid" $((moment - 100)) "$TRIES"
    tries[$b-staircase]=$((${tries[$b-staircase]:-0} + TRIES))
    lost[$b-staircase]=$((${lost[$b-staircase]:-0} + ${RACE_COUNT[lost]:-0}))
    twice[$b-staircase]=$((${twice[$b-staircase]:-0} + ${RACE_COUNT[twice]:-0}))
    [ ${#RACE_BAD[@]} -eq 0 ] || where[$b-staircase]="${where[$b-staircase]:-} ${RACE_BAD[*]}"
    client_down
    road_note "build $((b + 1)): window went at about $moment ms; sweep lost ${lost[$b-sweep]:-0}, twice ${twice[$b-sweep]:-0}; staircase lost ${lost[$b-staircase]:-0}, twice ${twice[$b-staircase]:-0}"
}

for ((round = 0; round < REPEAT; round++)); do alternate race "$round"; done

echo "close race, $REPEAT round(s); $BUSY busy loop(s) beside; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
for b in "${!builds[@]}"; do
    echo "build ${builds[$b]}:"
    echo "  sweep (every $STEP ms from $FROM ms before to $TO ms after the window goes): ${tries[$b-sweep]:-0} tries, lost ${lost[$b-sweep]:-0}, listed twice ${twice[$b-sweep]:-0}; lost at (ms from the window going):${where[$b-sweep]:- none}"
    echo "  staircase: ${tries[$b-staircase]:-0} tries, lost ${lost[$b-staircase]:-0}, listed twice ${twice[$b-staircase]:-0}; not once (outcome@ms after the dismissal):${where[$b-staircase]:- none}"
done
