#!/usr/bin/env bash
# A question from an agent: chime, one dialog window with the right settings, an option clicked and
# submitted, the answer on the server, the window closed.
source "$(dirname "$0")/lib.sh"
road_begin question "$@"
road_start_one_client

road_record_start
id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_wait_line a "^Dialog window created: dialog-${id:0:8}\$"

road_window_checks "$window" 768 768

# The chime's peak is 0.3 of full scale, played at a gain of 0.4.
peak=$(road_record_peak)
awk -v p="$peak" 'BEGIN { exit !(p > 0.10 && p < 0.14) }' || road_fail "chime peak $peak on the sink, not about 0.12"
road_note "chime peak on the null sink: $peak"

road_answer_question "$window" question 2
answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.respondedFrom === 'desk-a' &&
                   JSON.stringify(m.selectedValues) === '[\"green\"]' && m.skipped === false" >/dev/null ||
    road_fail "unexpected answer: $answer"
road_wait_gone "$window"
road_wait_line a "^Received answer for question $id: from desk-a\$"
road_note "answered and closed"
