#!/usr/bin/env bash
# A live flood of questions past the bound on open dialogs, in one piece: a bounded number open and the rest
# wait; a notification published after the flood is still listed promptly; answers from another device to all
# but the last three take the others off, open or waiting, and the dialogs that remain are those three.
source "$(dirname "$0")/lib.sh"
road_begin question_flood "$@"
ROAD_SOUND=false
road_start_one_client

bound=30  # max_open_dialogs
count=$((bound + 10))
# Ids whose first eight bytes differ, so that each dialog's label names its question.
ids=()
for n in $(seq -w 1 "$count"); do ids+=("flood-$n-$(road_uuid)"); done
piece=""
for id in "${ids[@]}"; do
    text=$(road_question "$id" "Flood question ${id:6:2}?")
    piece+=$(printf '{"id":"%s","time":%s,"event":"message","topic":"%s","message":%s}' \
        "${id:0:12}" "$(date +%s)" "$ROAD_TOPIC" "$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$text")")
    piece+=$'\n'
done
streams=$(curl -sS --max-time 10 --data-binary "$piece" "$ROAD_URL/_test/raw/$ROAD_TOPIC")
[ "$streams" = '{"streams":1}' ] || road_fail "the flood reached no live stream: $streams"

road_wait_line a "^$bound question dialogs are open: later questions wait for one to close"
road_until "$((120 * ROAD_SCALE))" "$bound dialogs created" \
    eval '[ "$(road_count_lines a "^Dialog window created: ")" -ge '"$bound"' ]'

# Listed while the dialogs are open and the rest wait: the stream was never held up by them. Its page loads in
# the web process that the dialogs' pages keep busy, which on a crowded two-core machine takes a while.
published=$(road_now_ms)
road_publish "$(road_notification "$(road_uuid)" "After the flood" "Published once the flood was in.")"
road_wait_line a "^Notifications window created\$"
road_note "notifications window built $(($(road_now_ms) - published)) ms after the notification was published"
road_wait_windows a Notifications 1 "$((120 * ROAD_SCALE))"
road_note "notification shown $(($(road_now_ms) - published)) ms after it was published"
[ "$(road_count_lines a "^Dialog window created: ")" -eq "$bound" ] ||
    road_fail "more than $bound dialogs were built while none closed"

# Another device answers all but the last three.
python3 - "$ROAD_URL/$ROAD_TOPIC" "${ids[@]:0:$((count - 3))}" <<'EOF'
import http.client, json, sys, time, urllib.parse, uuid
url = urllib.parse.urlparse(sys.argv[1])
connection = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
for qid in sys.argv[2:]:
    text = json.dumps({"type": "answer", "messageId": str(uuid.uuid4()), "questionId": qid,
                       "timestamp": int(time.time() * 1000), "respondedFrom": "phone-b",
                       "selectedValues": ["red"], "skipped": False})
    connection.request("POST", url.path, text.encode(), {"Content-Type": "application/json"})
    response = connection.getresponse()
    response.read()
    assert response.status == 200, response.status
EOF
road_wait_line a "^Received answer for question ${ids[count - 4]}: from phone-b\$"
for id in "${ids[@]:count-3}"; do road_wait_line a "^Dialog window created: dialog-${id:0:8}\$" "$((120 * ROAD_SCALE))"; done
road_wait_windows a VORN 3 "$((120 * ROAD_SCALE))"
# Give a dialog that should not be there the time to show itself.
sleep 2
road_window_count_is a VORN 3 || road_fail "other dialogs than the last three remain: $ROAD_SAW"
road_window_count_is a Notifications 1 || road_fail "the notifications window went away"
built=$(road_count_lines a "^Dialog window created: ")
[ "$(road_count_lines a "^Failed to create dialog window")" -eq 0 ] || road_fail "a dialog failed to open"
road_note "$count questions, $built dialogs built in all; the last three remain"
