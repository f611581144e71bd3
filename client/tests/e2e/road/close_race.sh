#!/usr/bin/env bash
# A notification that arrives as the notifications window closes itself: another device dismisses the last
# card, the emptied page closes its window 1.5 s later, and a new notification comes just before, at or just
# after that moment. Whichever it meets, the notification is shown, once: in the window that stays open for
# it, or in a new one.
#
# No hook in the program: the scenario measures when the window goes after a dismissal, then sweeps the new
# notification across that moment.
source "$(dirname "$0")/lib.sh"
road_begin close_race "$@"
source "$ROAD_DIR/close_race_lib.sh"
ROAD_SOUND=false road_start_one_client

# When the window goes, counted from the publishing of the dismissal: the latest of three tries.
close_after=0
for _ in 1 2 3; do
    race_close_moment a
    [ "$RACE_CLOSE_MS" -le "$close_after" ] || close_after=$RACE_CLOSE_MS
done
road_note "the emptied window goes about ${close_after} ms after the dismissal is published"

lost=()
twice=()
for ((offset = close_after - 200; offset <= close_after + 50; offset += 10)); do
    race_try a "$offset"
    case $RACE_OUTCOME in
    lost) lost+=("$offset") ;;
    twice) twice+=("$offset") ;;
    esac
done

[ ${#lost[@]} -eq 0 ] || road_fail "notifications lost when sent at ${lost[*]} ms after the dismissal (window went at about ${close_after} ms)"
[ ${#twice[@]} -eq 0 ] || road_fail "not one card in one window after a notification sent at ${twice[*]} ms (window went at about ${close_after} ms)"
road_note "every notification sent from 200 ms before to 50 ms after the window went was shown, once"
