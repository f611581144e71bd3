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

# race_one_window ID: exactly one notifications window of client ID is visible, and it still is, the same one,
# half a second later (a window that is going has gone by then). A page never lists one notification twice, so
# one window showing it is one card.
race_one_window() {
    local first
    first=$(road_windows "$1" Notifications)
    road_window_count_is "$1" Notifications 1 || return 1
    sleep 0.5
    [ "$(road_windows "$1" Notifications)" = "$first" ] || { ROAD_SAW="the window changed"; return 1; }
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
# notification OFFSET ms later; sets RACE_OUTCOME to what became of it: "kept" (the window stayed open for it),
# "new" (the window had gone and a new one shows it), "lost" (no window is left to show it) or "twice" (two
# windows).
race_try() {
    local id=$1 offset=$2 start next created
    [ -n "$RACE_CURRENT" ] || race_show_fresh "$id"
    created=$(road_count_lines "$id" '^Notifications window created$')
    start=$(road_now_ms)
    race_dismiss_elsewhere "$RACE_CURRENT"
    next=$(road_uuid)
    race_sleep_until $((start + offset))
    road_publish "$(road_notification "$next" "Agent report" "Step done.")"
    road_wait_line "$id" "^Received notification: $next\$"
    # A notification sent into a window that is going leaves no window behind once that close is done.
    sleep 0.5
    RACE_CURRENT=""
    # A window built for it shows it, however long a crowded machine takes to draw a new window.
    if ! road_within $((10 * ROAD_SCALE)) race_one_window "$id" &&
        { [ "$(road_count_lines "$id" '^Notifications window created$')" -eq "$created" ] ||
            ! road_within "$ROAD_WAIT" race_one_window "$id"; }; then
        road_window_count_is "$id" Notifications 0 && RACE_OUTCOME=lost || RACE_OUTCOME=twice
        road_note "sent $offset ms after the dismissal: $RACE_OUTCOME ($ROAD_SAW)"
        road_shot root "race-$id-$offset"
        return
    fi
    RACE_CURRENT=$next
    [ "$(road_count_lines "$id" '^Notifications window created$')" -gt "$created" ] && RACE_OUTCOME=new || RACE_OUTCOME=kept
}

# race_staircase ID START TRIES: tries from START ms, then later after each "kept" and earlier after each "new"
# (or "lost"), by 20 ms halved at every turn down to 2 ms and doubled (up to 160 ms) while no turn comes: the
# tries close in on the moment the window goes and stay around it. Counts the outcomes in RACE_COUNT (by outcome) and lists the offsets of the losses and doubles
# in RACE_BAD. With a fourth argument, stops once that many were not shown once.
declare -A RACE_COUNT
RACE_BAD=()
race_staircase() {
    local id=$1 offset=$2 tries=$3 enough=${4:-0} step=20 direction=0 next_direction i
    for ((i = 0; i < tries; i++)); do
        [ "$enough" -eq 0 ] || [ ${#RACE_BAD[@]} -lt "$enough" ] || break
        race_try "$id" "$offset"
        RACE_COUNT[$RACE_OUTCOME]=$((${RACE_COUNT[$RACE_OUTCOME]:-0} + 1))
        case $RACE_OUTCOME in
        lost | twice) RACE_BAD+=("$RACE_OUTCOME@$offset") ;;
        esac
        [ "$RACE_OUTCOME" = kept ] && next_direction=1 || next_direction=-1
        if [ "$direction" -ne 0 ] && [ "$next_direction" -ne "$direction" ]; then
            [ "$step" -le 2 ] || step=$((step / 2))
        elif [ "$direction" -ne 0 ] && [ "$step" -lt 160 ]; then
            step=$((step * 2))  # the moment has moved (a busy spell): catch up with it
        fi
        direction=$next_direction
        offset=$((offset + direction * step))
    done
}
