#!/usr/bin/env bash
# A reconnection replays a notification that another device dismissed earlier, while the person types an
# answer: the notifications window does not come back, and every typed character reaches the dialog.
source "$(dirname "$0")/lib.sh"
road_begin replay_dismissed "$@"
road_start_x
road_start_wm
road_start_pulse
road_start_server
road_make_home a desk-a
road_start_client a

note=$(road_uuid)
road_publish "$(road_notification "$note" "Build finished" "All green.")"
road_wait_windows a Notifications 1
list=$(road_windows a Notifications)
road_publish "$(road_dismissal "$note")"
road_wait_gone "$list"

id=$(road_uuid)
road_publish "$(road_notes_question "$id")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_click_box "$window" open 2 >/dev/null

# The stream drops; its replay five seconds later falls inside the typing (40 ms a key, about 6 s).
road_drop_stream a
sleep 2
text="Ship it on Friday once the migration has run on staging and the backups were checked twice by on call today"
timeout 30 xdotool type --delay 40 "$text"
replayed() { ROAD_SAW="$(road_count_lines a "^Received dismiss for notification $note: ")"; [ "$ROAD_SAW" -ge 2 ]; }
road_until "$ROAD_WAIT" "the replay of the dismissal" replayed
created=$(road_count_lines a '^Notifications window created')
[ "$created" -eq 1 ] || road_fail "the replay built the notifications window again ($created in all)"
road_press_primary "$window" typed
answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.otherText === '$text'" >/dev/null ||
    road_fail "the answer does not hold every typed character: $answer"
road_has_line a "^Not showing notification $note again: it was dismissed\$" || road_fail "no line for the replay"
road_note "replayed dismissed notification stayed away; all ${#text} typed characters reached the dialog"
