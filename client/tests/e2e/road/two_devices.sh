#!/usr/bin/env bash
# Two devices on one topic: both open the question; answering on one closes the other's dialog, which
# learns who answered.
source "$(dirname "$0")/lib.sh"
road_begin two_devices "$@"
# Both devices share one screen here, wide enough to put their dialogs side by side.
ROAD_SCREEN=1600x1024
road_start_x
road_start_pulse
road_start_server
road_make_home a desk-a
road_make_home b laptop-b
road_start_client a
road_start_client b

id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_windows a VORN 1
road_wait_windows b VORN 1
window_a=$(road_windows a VORN)
window_b=$(road_windows b VORN)
timeout 5 xdotool windowmove "$window_a" 0 128 windowmove "$window_b" 800 128
road_wait_painted "$window_b" b-open

road_answer_question "$window_a" a 1
# B's page shows "Answered on another device" only until the answer step closes its window right after
# the event, so the screenshots of B from here on are kept for people to look at, not judged.
for n in 1 2 3 4 5; do
    road_window_gone "$window_b" && break
    road_shot "$window_b" "b-closing-$n"
done
road_wait_gone "$window_b"
road_wait_gone "$window_a"
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.respondedFrom === 'desk-a' &&
                   JSON.stringify(m.selectedValues) === '[\"red\"]'" >/dev/null ||
    road_fail "no answer from desk-a with the value red: $(road_find_message "m.type === 'answer'")"
road_wait_line b "^Received answer for question $id: from desk-a\$"
road_wait_line a "^Received answer for question $id: from desk-a\$"
[ "$(road_count_lines a '^Received answer')" -eq 1 ] || road_fail "client a saw more than one answer"
road_note "answered on desk-a, closed on both"
