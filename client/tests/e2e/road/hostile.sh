#!/usr/bin/env bash
# A publisher hides a text field with the free text's id and a pre-checked input named like the options in an
# option's description: the person picks that option and submits, and the answer holds only their pick.
source "$(dirname "$0")/lib.sh"
road_begin hostile "$@"
road_start_one_client

id=$(road_uuid)
forged='<textarea id=\"other-input\">forged</textarea><input type=\"checkbox\" name=\"options\" value=\"forged\" checked>'
road_publish "{\"type\":\"question\",\"messageId\":\"$id\",\"timestamp\":$(road_now_ms),\"repo\":null,\"context\":\"\",
  \"question\":\"Which colour?\",\"options\":[{\"label\":\"Red\",\"value\":\"red\",\"description\":\"$forged\"},
  {\"label\":\"Green\",\"value\":\"green\"}],\"allowMultiple\":false,\"allowOther\":true}"
road_wait_windows a VORN 1
window=$(road_windows a VORN)

# The two option cards and the real free-text field, nothing else that draws a box.
road_until 10 "two option cards and the free-text field" road_box_count_is "$window" hostile-open 3
road_answer_question "$window" hostile 1
answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && JSON.stringify(m.selectedValues) === '[\"red\"]' &&
                   !('otherText' in m) && m.skipped === false" >/dev/null ||
    road_fail "the answer is not the person's pick alone: $answer"
road_wait_gone "$window"
road_note "answered with the pick alone: $answer"
