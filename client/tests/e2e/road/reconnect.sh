#!/usr/bin/env bash
# The server goes away and comes back on the same port: the client says so, connects again within about
# five seconds of the server's return, and a question published afterwards opens.
source "$(dirname "$0")/lib.sh"
road_begin reconnect "$@"
road_start_one_client

down=$(road_now_ms)
curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=2" >/dev/null || road_fail "the server did not go down"
road_wait_line a "^(ntfy stream ended|ntfy error: .*), reconnecting in 5s\\.\\.\\.\$"
road_until "$ROAD_WAIT" "the client to open a second live stream" road_live_streams_are 2
# The server's log holds when the client's second live stream arrived: not before the 5 s wait after the
# loss, and on the first try after it (the server was back after 2 s), so one reconnect line only.
again=$(road_logged_times "$ROAD_LIVE_REQUEST" | sed -n 2p)
loss=$((again - down))
[ "$loss" -ge 4500 ] || road_fail "the live stream came back ${loss} ms after the loss, before the 5 s wait"
tries=$(road_count_lines a 'reconnecting in 5s')
[ "$tries" -eq 1 ] || road_fail "$tries reconnect lines before the second live stream, not 1"
road_note "live stream open again ${loss} ms after the loss, $((loss - 2000)) ms after the server came back"

id=$(road_uuid)
road_publish "$(road_question "$id" "Still there after the outage?")"
road_wait_windows a VORN 1
road_wait_line a "^Dialog window created: dialog-${id:0:8}\$"
road_wait_painted "$(road_windows a VORN)" after-outage
road_note "question after the outage opened"
