#!/usr/bin/env bash
# Frameless windows under a real window manager: the question dialog and the notifications window move when
# their title strips are dragged with the primary button, and stay put when their bodies or the controls on
# the strips are dragged; they keep their settings, and they still take clicks after a drag. The whole screen
# before and after the dialog's drag is kept as before.png and after.png.
source "$(dirname "$0")/lib.sh"
road_begin drag "$@"
road_start_x
road_start_wm
road_start_server
ROAD_SOUND=false road_make_home a desk-a
road_start_client a

# drag_by WINDOW X Y DX DY: presses the primary button at window point X,Y, moves the pointer by DX,DY in ten
# steps and lets go, as a hand would.
drag_by() {
    local i
    timeout 5 xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 mousedown 1 sleep 0.1
    for i in 1 2 3 4 5 6 7 8 9 10; do
        timeout 5 xdotool mousemove_relative -- $(($4 / 10)) $(($5 / 10)) sleep 0.05
    done
    timeout 5 xdotool mouseup 1
}

# is_at WINDOW X Y: true when the window's top left corner is within 3 pixels of X,Y (what it was is kept in
# last_seen).
is_at() {
    local x y _
    read -r x y _ <<<"$(road_geometry "$1")"
    last_seen="$x,$y"
    ROAD_SAW="the window at $last_seen"
    [ $((x - $2)) -ge -3 ] && [ $((x - $2)) -le 3 ] && [ $((y - $3)) -ge -3 ] && [ $((y - $3)) -le 3 ]
}

# keeps_settings WINDOW: kept above, undecorated and resizable under the window manager.
keeps_settings() {
    local props
    props=$(road_props "$1")
    grep -q '_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_ABOVE' <<<"$props" || road_fail "window is not kept above"
    grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<"$props" || road_fail "window is decorated"
    grep -q '_NET_WM_ALLOWED_ACTIONS(ATOM) = .*_NET_WM_ACTION_RESIZE' <<<"$props" ||
        road_fail "the window manager may not resize the window"
}

# check_drags WINDOW NAME BODY_X BODY_Y CONTROL_X CONTROL_Y STRIP_X STRIP_Y DX DY: drags the body and the
# control on the strip (nothing moves), then the strip by DX,DY (the window follows), with screenshots of the
# whole screen as NAME-before and NAME-after.
check_drags() {
    local window=$1 name=$2 x0 y0 _
    read -r x0 y0 _ <<<"$(road_geometry "$window")"
    drag_by "$window" "$3" "$4" 90 60
    is_at "$window" "$x0" "$y0" || road_fail "$name: dragging the page's body moved the window to $last_seen"
    drag_by "$window" "$5" "$6" -90 60
    is_at "$window" "$x0" "$y0" || road_fail "$name: dragging the control on the strip moved the window to $last_seen"
    road_window_count_is a "$(xdotool getwindowname "$window")" 1 || road_fail "$name: the window closed"

    timeout 5 import -window root "$ROAD_OUT/$name-before.png"
    drag_by "$window" "$7" "$8" "$9" "${10}"
    # A move of either earlier drag would have shifted this end point too.
    road_until "$ROAD_WAIT" "$name to follow the strip by ${9},${10}" is_at "$window" $((x0 + $9)) $((y0 + ${10}))
    road_wait_painted root "$name-after"
    road_note "$name: strip dragged by ${9},${10}; window moved from $x0,$y0 to $last_seen"
    keeps_settings "$window"
}

id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_window_checks "$window" 768 768
keeps_settings "$window"
road_wait_painted "$window" question-open
# Body: the empty band below the options; control: the close button at the strip's right end.
check_drags "$window" question 384 600 742 18 300 18 -150 -80
cp "$ROAD_OUT/question-before.png" "$ROAD_OUT/before.png"
cp "$ROAD_OUT/question-after.png" "$ROAD_OUT/after.png"

# The moved dialog still takes clicks: an option, then the footer's Submit.
road_answer_question "$window" question 2
road_wait_message "m.type === 'answer' && m.questionId === '$id' &&
                   JSON.stringify(m.selectedValues) === '[\"green\"]' && m.skipped === false" >/dev/null
road_wait_gone "$window"

first=$(road_uuid)
road_publish "$(road_notification "$first" "Build finished" "All **42** tests passed.")"
road_wait_windows a Notifications 1
window=$(road_windows a Notifications)
road_window_checks "$window" 400 500
keeps_settings "$window"
road_until "$ROAD_WAIT" "one card" road_box_count_is "$window" one-card 1
# Body: below the card; control: the count badge at the strip's right end.
check_drags "$window" notifications 200 400 373 20 120 20 200 -100

# The moved window's Dismiss still publishes the dismissal.
road_until "$ROAD_WAIT" "one card after the drags" road_box_count_is "$window" moved 1
read -r top bottom left right <<<"$(road_tool boxes "$ROAD_OUT/moved.png" | head -n 1)"
at=$(road_tool inner "$ROAD_OUT/moved.png" "$top" "$bottom" "$left" "$right") || road_fail "no Dismiss button on the card"
road_click "$window" $at
road_wait_message "m.type === 'dismiss_notification' && m.notificationId === '$first'" >/dev/null
road_note "both windows moved by their strips only and still answer clicks"
