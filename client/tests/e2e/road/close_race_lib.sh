# The close race of the notifications window, shared by the road scenario close_race.sh and the figure script
# bench/e2e/close_race.sh (sourced after lib.sh): another device dismisses the last card, the emptied page
# closes its window 1.5 s later, and a new notification comes near that moment.

RACE_CURRENT=""

# race_show_fresh ID: publishes a notification and waits until it is the one card of a visible notifications
# window of client ID; it becomes RACE_CURRENT.
race_show_fresh() {
    RACE_CURRENT=$(road_uuid)
    road_publish "$(road_notification "$RACE_CURRENT" "Agent report" "Step done.")"
    road_wait_windows "$1" Notifications 1
    road_until "$ROAD_WAIT" "one card" road_box_count_is "$(road_windows "$1" Notifications)" fresh-"$1" 1
}

race_dismiss_elsewhere() {
    road_publish "{\"type\":\"dismiss_notification\",\"messageId\":\"$(road_uuid)\",\"timestamp\":$(road_now_ms),\"notificationId\":\"$1\",\"dismissedFrom\":\"phone-c\"}"
}

race_sleep_until() {
    local left=$(($1 - $(road_now_ms)))
    [ "$left" -le 0 ] || sleep "$(awk -v ms="$left" 'BEGIN { printf "%.3f", ms / 1000 }')"
}

# race_close_moment ID: shows a fresh notification, has it dismissed elsewhere and sets RACE_CLOSE_MS to how many
# ms after the dismissal was published the window was seen gone (polled every 10 ms or so).
race_close_moment() {
    local window start
    race_show_fresh "$1"
    window=$(road_windows "$1" Notifications)
    start=$(road_now_ms)
    race_dismiss_elsewhere "$RACE_CURRENT"
    until road_window_gone "$window"; do
        [ $(($(road_now_ms) - start)) -lt $((10000 * ROAD_SCALE)) ] || road_fail "the emptied window stayed open"
        sleep 0.01
    done
    RACE_CURRENT=""
    RACE_CLOSE_MS=$(($(road_now_ms) - start))
}

# race_try ID OFFSET: has RACE_CURRENT (a fresh one when there is none) dismissed elsewhere and publishes a new
# notification OFFSET ms later; sets RACE_OUTCOME to what became of it: "shown" (the one card of the one visible window),
# "lost" (no window shows it) or "twice" (two windows, or more than one card).
race_try() {
    local id=$1 offset=$2 start next window
    [ -n "$RACE_CURRENT" ] || race_show_fresh "$id"
    start=$(road_now_ms)
    race_dismiss_elsewhere "$RACE_CURRENT"
    next=$(road_uuid)
    race_sleep_until $((start + offset))
    road_publish "$(road_notification "$next" "Agent report" "Step done.")"
    road_wait_line "$id" "^Received notification: $next\$"
    # A notification sent into a window that is going leaves no window behind once that close is done.
    sleep 0.8
    RACE_CURRENT=""
    if ! road_within $((5 * ROAD_SCALE)) road_window_count_is "$id" Notifications 1; then
        road_window_count_is "$id" Notifications 0 && RACE_OUTCOME=lost || RACE_OUTCOME=twice
        road_note "sent $offset ms after the dismissal: $RACE_OUTCOME ($ROAD_SAW)"
        road_shot root "race-$id-$offset"
        return
    fi
    window=$(road_windows "$id" Notifications)
    if ! road_within $((5 * ROAD_SCALE)) road_box_count_is "$window" "try-$id" 1; then
        RACE_OUTCOME=twice
        road_note "sent $offset ms after the dismissal: $RACE_OUTCOME ($ROAD_SAW)"
        return
    fi
    RACE_CURRENT=$next
    RACE_OUTCOME=shown
}
