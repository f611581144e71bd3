#!/usr/bin/env bash
# A flood of notifications each at the edge of one message's budget (a table of 11,718 tags in 529 bytes),
# published beside an open dialog: the dialog still takes a click and answers, the list lists every one of them
# and the ordinary notification published after them comes on top and dismisses it.
source "$(dirname "$0")/lib.sh"
road_begin budget_flood "$@"
# Wide enough for the open dialog at the left edge beside the list.
ROAD_SCREEN=2400x1024
road_start_one_client
COUNT=${FLOOD_COUNT:-100}

open=$(road_uuid)
road_open_beside "$open"
window=$ROAD_OPEN_WINDOW

node "$ROAD_DIR/heavy.mjs" tables "$ROAD_URL/$ROAD_TOPIC" "$COUNT" flood || road_fail "heavy.mjs tables failed"
road_wait_windows a Notifications 1
list=$(road_windows a Notifications)
# The list opened at the flood's first notification: answer the dialog while the others arrive.
road_answer_question "$window" beside 1
road_wait_message "m.type === 'answer' && m.questionId === '$open' && JSON.stringify(m.selectedValues) === '[\"red\"]'" >/dev/null
road_wait_gone "$window"
road_note "the open dialog answered beside a flood of $COUNT budget-sized notifications"

last=$(road_uuid)
road_publish "$(road_notification "$last" "After the flood" "An **ordinary** notification.")"
timeout 5 xdotool windowmove "$list" 0 128
# Its card on top: the first box of the list; its Dismiss button dismisses the ordinary notification.
road_until "$ROAD_WAIT" "the ordinary notification on top of the list, dismissed" road_top_card_dismissed "$list" flood "$last"
road_note "the notification published after the flood was listed on top and dismissed"
