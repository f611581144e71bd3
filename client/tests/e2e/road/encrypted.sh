#!/usr/bin/env bash
# The two-device road with end-to-end encryption: the agent publishes the question sealed, both devices
# open it, the answer goes out sealed, and the server never holds either in the clear.
source "$(dirname "$0")/lib.sh"
road_begin encrypted "$@"
ROAD_SCREEN=1600x1024
key=7f3c9a61d2e84b05a6c1f0e9d8b7a6953c2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a
road_start_x
road_start_pulse
road_start_server
road_make_home a desk-a "$key"
road_make_home b laptop-b "$key"
road_start_client a
road_start_client b

id=$(road_uuid)
road_publish "$(road_question "$id" | road_tool seal "$key")"
road_wait_windows a VORN 1
road_wait_windows b VORN 1
window_a=$(road_windows a VORN)
window_b=$(road_windows b VORN)
timeout 5 xdotool windowmove "$window_a" 0 128 windowmove "$window_b" 800 128

road_answer_question "$window_a" a 2
road_wait_gone "$window_b"
road_wait_gone "$window_a"
road_wait_message "m.type === 'answer' && m.questionId === '$id' && m.respondedFrom === 'desk-a' &&
                   JSON.stringify(m.selectedValues) === '[\"green\"]'" "$key" >/dev/null
road_wait_line b "^Received answer for question $id: from desk-a\$"

# Without the key, every text on the topic is an envelope and none is a message.
plain=$(road_find_message "!(m && m._encrypted === true && typeof m.iv === 'string' && typeof m.data === 'string')" || true)
[ -z "$plain" ] || road_fail "the server holds a text that is not an envelope: $plain"
count=$(road_message_count)
[ "$count" -eq 2 ] || road_fail "$count texts on the topic, not the question and its answer"
road_note "question and answer crossed the server sealed"
