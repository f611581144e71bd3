#!/usr/bin/env bash
# A reconnection replays every notification since the program started, in one piece of the stream, beside an
# open dialog: the dialog still takes a click and answers while the backlog is listed, and the notification
# published last comes on top of the list once every one before it is listed, and dismisses it.
source "$(dirname "$0")/lib.sh"
road_begin replay_backlog "$@"
# Wide enough for the open dialog at the left edge beside the list.
ROAD_SCREEN=2400x1024
# A chime per notification is not what this is about.
ROAD_SOUND=false
road_start_one_client
COUNT=${BACKLOG_COUNT:-1000}
fault() { curl -sS --max-time 5 -X "$1" ${2:+--data-binary "$2"} "$ROAD_URL/_test/fault" >/dev/null || road_fail "fault $1 $2"; }

open=$(road_uuid)
road_open_beside "$open"
window=$ROAD_OPEN_WINDOW

# The stream is refused from here on; ending the open one makes the client ask again, and be refused.
road_until "$ROAD_WAIT" "the client's live stream" road_live_streams_are 1
fault POST '{"stream_status":503}'
curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=1" >/dev/null || road_fail "the server did not go down"
road_wait_line a "reconnecting in 5s"
road_until "$ROAD_WAIT" "the client to ask again and be refused" road_live_streams_are 2
node "$ROAD_DIR/heavy.mjs" burst "$ROAD_URL/$ROAD_TOPIC" "$COUNT" backlog || road_fail "heavy.mjs burst failed"
last=$(road_uuid)
road_publish "$(road_notification "$last" "After the backlog" "The **last** one.")"

# Let the stream through: the next connection brings the whole backlog; answer the dialog while it is listed.
fault DELETE
road_wait_windows a Notifications 1
list=$(road_windows a Notifications)
road_answer_question "$window" beside 1
road_wait_message "m.type === 'answer' && m.questionId === '$open' && JSON.stringify(m.selectedValues) === '[\"red\"]'" >/dev/null
road_wait_gone "$window"
road_note "the open dialog answered beside a replay of $COUNT notifications"

timeout 5 xdotool windowmove "$list" 0 128
# The whole backlog has to reach the list first: more time than one step.
road_until $((3 * ROAD_WAIT)) "the last notification on top of the list, dismissed" road_top_card_dismissed "$list" backlog "$last"
road_note "the notification published last was listed on top and dismissed"
