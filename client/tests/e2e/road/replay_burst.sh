#!/usr/bin/env bash
# A reconnection replays a day at once. While the live stream is refused, a notification, a second one, 600
# answers to questions nobody asked here, two questions each answered, and a third notification are
# published; when the stream is let through again, the server sends them all back to back. The first
# notification opens the list, everything else reaches it while its page loads: the three notifications are
# listed, in order, each once, and the answered questions' dialogs do not stay.
source "$(dirname "$0")/lib.sh"
road_begin replay_burst "$@"
road_start_one_client
heavy() { node "$ROAD_DIR/heavy.mjs" "$1" "$ROAD_URL/$ROAD_TOPIC" "${@:2}" || road_fail "heavy.mjs $1 failed"; }
fault() { curl -sS --max-time 5 -X "$1" ${2:+--data-binary "$2"} "$ROAD_URL/_test/fault" >/dev/null || road_fail "fault $1 $2"; }

# The stream is refused from here on; ending the open one makes the client ask again, and be refused.
road_until "$ROAD_WAIT" "the client's live stream" road_live_streams_are 1
fault POST '{"stream_status":503}'
curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=1" >/dev/null || road_fail "the server did not go down"
road_wait_line a "reconnecting in 5s"
road_until "$ROAD_WAIT" "the client to ask again and be refused" road_live_streams_are 2

# Bodies of one, three and two lines: each card has its own height, so the order shows.
ids=("$(road_uuid)" "$(road_uuid)" "$(road_uuid)")
road_publish "$(road_notification "${ids[0]}" "Replay 1" "one")"
road_publish "$(road_notification "${ids[1]}" "Replay 2" "one\\ntwo\\nthree")"
heavy answers 600 stray
asked=("$(road_uuid)" "$(road_uuid)")
for q in "${asked[@]}"; do
    road_publish "$(road_question "$q" "Answered during the outage?")"
    road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$q\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"phone-c\",\"selectedValues\":[\"red\"],\"skipped\":false}"
done
road_publish "$(road_notification "${ids[2]}" "Replay 3" "one\\ntwo")"
road_has_line a "^Received notification:" && road_fail "a notification arrived while the stream was refused"

# Let the stream through: the next connection brings the whole replay.
fault DELETE
for id in "${ids[@]}"; do road_wait_line a "^Received notification: $id\$"; done
road_wait_windows a Notifications 1
window=$(road_windows a Notifications)

# From the top: the third (two lines), the second (three lines), the first (one line).
road_cards_settle "$window" replay 'NF == 3 && $2 > $1 && $1 > $3' "three cards: the third, the second, the first"
road_note "replay listed: $ROAD_SAW"

for q in "${asked[@]}"; do road_wait_line a "^Received answer for question $q"; done
road_wait_windows a VORN 0
road_note "the questions answered during the outage left no dialog"
