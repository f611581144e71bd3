#!/usr/bin/env bash
# A reconnection replays notifications that are still listed and one dismissed on another device while the
# person types an answer, a key about every 100 ms: no window takes the focus, every typed character reaches
# the dialog and the published answer holds them all. Then the dismissed notification's messageId is
# published anew: a new publication, listed again.
source "$(dirname "$0")/lib.sh"
road_begin replay_listed "$@"
road_start_x
road_start_wm
road_start_pulse
road_start_server
road_make_home a desk-a
road_start_client a

listed=("$(road_uuid)" "$(road_uuid)")
gone=$(road_uuid)
for id in "${listed[@]}" "$gone"; do road_publish "$(road_notification "$id" "Build finished" "All green.")"; done
road_wait_windows a Notifications 1
list=$(road_windows a Notifications)
# The list to the right edge and the dialog to the left: neither covers the other.
timeout 5 xdotool windowmove "$list" 872 0
road_publish "$(road_dismissal "$gone")"
road_until "$ROAD_WAIT" "two cards listed" road_box_count_is "$list" listed-before 2

id=$(road_uuid)
road_publish "$(road_notes_question "$id")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
timeout 5 xdotool windowmove "$window" 0 128
road_click_box "$window" open 2 >/dev/null

# Which window has the focus, every 50 ms while the keys go out: any other than the dialog is written down.
focus_watch() {
    while [ ! -e "$ROAD_TMP/typed" ]; do
        active=$(timeout 5 xdotool getactivewindow 2>/dev/null) && [ "$active" != "$window" ] && echo "$active" >>"$ROAD_TMP/focus"
        sleep 0.05
    done
}

# The stream drops; its replay five seconds later falls inside the typing (about 13 s).
road_drop_stream a
sleep 2
text="Ship the release on Friday once the migration has run on staging and the backups were checked twice by the on call person today ok!"
touch "$ROAD_TMP/focus"
focus_watch &
ROAD_PIDS+=("$!")
timeout $((60 * ROAD_SCALE)) xdotool type --delay 100 "$text"
touch "$ROAD_TMP/typed"
replayed() {
    ROAD_SAW="$(road_count_lines a "^Received notification: ${listed[1]}\$") sightings of the last listed one, $(road_count_lines a "^Received dismiss for notification $gone: ") of the dismissal"
    [ "$(road_count_lines a "^Received notification: ${listed[1]}\$")" -ge 2 ] &&
        [ "$(road_count_lines a "^Received dismiss for notification $gone: ")" -ge 2 ]
}
road_until "$ROAD_WAIT" "the replay of the listed and the dismissed notifications" replayed
sleep 1
[ ! -s "$ROAD_TMP/focus" ] || road_fail "a window took the focus while typing: $(sort -u "$ROAD_TMP/focus" | tr '\n' ' ')"
created=$(road_count_lines a '^Notifications window created')
[ "$created" -eq 1 ] || road_fail "the replay built the notifications window again ($created in all)"
road_press_primary "$window" typed
answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.otherText === '$text'" >/dev/null ||
    road_fail "the answer does not hold every typed character: $answer"
[ "$(road_count_lines a "^Not showing notification (${listed[0]}|${listed[1]}) again: it is listed\$")" -eq 2 ] &&
    [ "$(road_count_lines a "^Not showing notification $gone again: it was dismissed\$")" -eq 1 ] ||
    road_fail "not one line for each replayed notification that stayed away"

# Published anew with the dismissed messageId: listed again, on top of the two.
road_publish "$(road_notification "$gone" "Build failed" "See the log.")"
road_until "$ROAD_WAIT" "the re-publication listed" road_box_count_is "$list" listed-after 3
road_note "replay while typing: no focus taken, all ${#text} characters in the answer; the re-publication is listed"
