#!/usr/bin/env bash
# Events sent to a page that is still loading: a burst of notifications published back to back while the
# notifications window loads is listed whole, in order, each once; and an answer that arrives while its dialog
# still loads closes it.
source "$(dirname "$0")/lib.sh"
road_begin late_listeners "$@"
road_start_one_client

# Three notifications, back to back: the first opens the window, the other two reach it while its page
# loads. Their bodies have one, two and three lines, so each card has its own height and the order shows.
ids=("$(road_uuid)" "$(road_uuid)" "$(road_uuid)")
bodies=("one" "one\\ntwo" "one\\ntwo\\nthree")
for i in 0 1 2; do
    road_publish "$(road_notification "${ids[$i]}" "Burst $((i + 1))" "${bodies[$i]}")"
done
for id in "${ids[@]}"; do road_wait_line a "^Received notification: $id\$"; done
road_wait_windows a Notifications 1
window=$(road_windows a Notifications)

# Newest on top: the cards from top to bottom are the third, second and first, so their heights fall.
road_cards_settle "$window" burst 'NF == 3 && $1 > $2 && $2 > $3' "three cards, newest on top"
road_note "burst listed: $ROAD_SAW"

# A question answered at once: the answer reaches the dialog while its page still loads.
question=$(road_uuid)
road_publish "$(road_question "$question" "Answered before it is read?")"
road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$question\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"phone-c\",\"selectedValues\":[\"red\"],\"skipped\":false}"
road_wait_line a "^Dialog window created: dialog-${question:0:8}\$"
road_wait_line a "^Received answer for question $question"
road_wait_windows a VORN 0
sleep $((2 * ROAD_SCALE))
road_window_count_is a VORN 0 || road_fail "the answered dialog showed itself: $ROAD_SAW"
road_note "the dialog answered while loading never stayed open"
