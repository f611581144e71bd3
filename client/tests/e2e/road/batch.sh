#!/usr/bin/env bash
# A batch question answered step by step: an option clicked on the first step, free text typed on the
# second, the third left alone; the answer carries one sub-answer per step.
source "$(dirname "$0")/lib.sh"
road_begin batch "$@"
road_start_one_client

id=$(road_uuid)
road_publish "{\"type\":\"question\",\"messageId\":\"$id\",\"timestamp\":$(road_now_ms),\"repo\":null,\"context\":\"\",
  \"question\":\"Release plan\",\"options\":[],\"allowMultiple\":false,\"allowOther\":false,\"questions\":[
  {\"question\":\"Which database?\",\"header\":\"Database\",\"options\":[{\"label\":\"Postgres\",\"value\":\"postgres\"},{\"label\":\"SQLite\",\"value\":\"sqlite\"}],\"allowOther\":false},
  {\"question\":\"Any notes for the release?\",\"header\":\"Notes\",\"options\":[{\"label\":\"None\",\"value\":\"none\"}]},
  {\"question\":\"Which day?\",\"options\":[{\"label\":\"Monday\",\"value\":\"mon\"},{\"label\":\"Friday\",\"value\":\"fri\"}],\"allowOther\":false}]}"
road_wait_windows a VORN 1
window=$(road_windows a VORN)

# Step 1: two option cards; the second is clicked, then Next.
box=$(road_click_box "$window" step1-open 2)
road_until "$ROAD_WAIT" "the second option to be chosen" road_box_is_chosen "$window" step1-chosen "$box"
road_press_primary "$window" step1-chosen

# Step 2: one option card, then its free-text field; the text is typed with real key events.
road_until "$ROAD_WAIT" "step 2 with its card and text field" road_box_count_is "$window" step2-open 2
road_click_box "$window" step2-open 2 >/dev/null
road_type "$window" "Ship it on Friday"
road_shot "$window" step2-typed
road_press_primary "$window" step2-typed

# Step 3 stays unanswered; its Next reads "Submit Response".
road_until "$ROAD_WAIT" "step 3 with its two cards" road_box_count_is "$window" step3-open 2
road_press_primary "$window" step3-open

answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.skipped === false &&
  m.selectedValues.length === 0 && m.respondedFrom === 'desk-a' && m.subAnswers.length === 3 &&
  JSON.stringify(m.subAnswers[0]) === JSON.stringify({questionIndex: 0, questionText: 'Which database?',
      selectedValues: ['sqlite'], responseType: 'selection'}) &&
  JSON.stringify(m.subAnswers[1]) === JSON.stringify({questionIndex: 1, questionText: 'Any notes for the release?',
      selectedValues: [], otherText: 'Ship it on Friday', responseType: 'context_only'}) &&
  JSON.stringify(m.subAnswers[2]) === JSON.stringify({questionIndex: 2, questionText: 'Which day?',
      selectedValues: [], responseType: 'none'})" >/dev/null || road_fail "unexpected batch answer: $answer"
road_wait_gone "$window"
road_note "batch answered: $answer"
