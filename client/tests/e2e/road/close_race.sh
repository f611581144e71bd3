#!/usr/bin/env bash
# A notification that arrives as the notifications window closes itself: another device dismisses the last
# card, the emptied page closes its window 1.5 s later, and a new notification comes just before, at or just
# after that moment. Whichever it meets, the notification is shown, once: in the window that stays open for
# it, or in a new one.
#
# No hook in the program: the scenario measures when the window goes after a dismissal, then tries the new
# notification from before that moment on, a little later each time it finds the window still open and a little
# earlier each time it finds it gone, so that most tries meet the window as it closes.
source "$(dirname "$0")/lib.sh"
road_begin close_race "$@"
source "$ROAD_DIR/close_race_lib.sh"
ROAD_SOUND=false road_start_one_client

race_close_moment a
road_note "the emptied window went ${RACE_CLOSE_MS} ms after the dismissal was published"
# Three notifications not shown once are failure enough: no need to spend the rest of the tries.
race_staircase a $((RACE_CLOSE_MS - 60)) 32 3
road_note "outcomes: kept ${RACE_COUNT[kept]:-0}, new ${RACE_COUNT[new]:-0}, lost ${RACE_COUNT[lost]:-0}, twice ${RACE_COUNT[twice]:-0}"

# The window left open lists the last notification alone.
[ -z "$RACE_CURRENT" ] || road_until "$ROAD_WAIT" "the last card alone" road_box_count_is "$(road_windows a Notifications)" last 1
[ ${#RACE_BAD[@]} -eq 0 ] || road_fail "not shown once (outcome@ms after the dismissal): ${RACE_BAD[*]}"
# Both sides of the moment were met, so the tries did go back and forth across it.
[ "${RACE_COUNT[kept]:-0}" -ge 5 ] && [ "${RACE_COUNT[new]:-0}" -ge 5 ] ||
    road_fail "the tries did not go back and forth across the closing moment"
road_note "every notification sent about the moment the window went was shown, once"
