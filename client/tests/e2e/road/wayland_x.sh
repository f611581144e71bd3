#!/usr/bin/env bash
# A Wayland session that also offers an X display (as desktops do through XWayland; here an X server with a
# window manager beside a headless compositor): the dialog is an X window, kept above by the window manager
# even when another window takes the focus, and the compositor never sees it. A person who names the backend
# (GDK_BACKEND=wayland) gets it: a second client so started opens its dialog on the compositor.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston_lib.sh"
road_begin wayland_x "$@"
unset GDK_BACKEND
road_start_x
road_start_wm
road_start_weston
road_start_server
ROAD_SOUND=false road_make_home a desk-a
road_start_client a

id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_line a "^Dialog window created: dialog-${id:0:8}\$"
road_wait_windows a VORN 1
dialog=$(road_windows a VORN)
road_window_checks "$dialog" 768 768
road_wait_painted "$dialog" dialog
[ "$(road_weston_titles VORN)" -eq 0 ] || road_fail "the dialog was also opened on the Wayland compositor"

# Another window takes the focus and covers the screen; the window manager keeps the dialog above it.
xev -geometry "${ROAD_SCREEN:-1280x1024}+0+0" >/dev/null 2>&1 &
ROAD_PIDS+=("$!")
cover=""
cover_found() {
    cover=$(timeout 5 xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null | head -n 1)
    [ -n "$cover" ]
}
road_until "$ROAD_WAIT" "the covering window" cover_found
timeout 5 xdotool windowactivate --sync "$cover" 2>/dev/null || true
cover_is_active() {
    local active
    active=$(timeout 5 xdotool getactivewindow 2>/dev/null) || active=""
    ROAD_SAW="active window ${active:-none}, covering window $cover"
    [ "$active" = "$cover" ]
}
road_until "$ROAD_WAIT" "the covering window to take the focus" cover_is_active
# _NET_CLIENT_LIST_STACKING lists the managed windows from the bottom up, one hexadecimal id a line here;
# position_of WINDOW prints where the window is in it.
position_of() { grep -n -i -x "$(printf '0x%x' "$1")" <<<"$stacking" | cut -d: -f1; }
dialog_above_cover() {
    local at_dialog at_cover
    stacking=$(timeout 5 xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/, /\n/g')
    at_dialog=$(position_of "$dialog")
    at_cover=$(position_of "$cover")
    ROAD_SAW="stacking from the bottom: $(tr '\n' ' ' <<<"$stacking"); dialog $(printf '0x%x' "$dialog") at ${at_dialog:-none}, cover at ${at_cover:-none}"
    [ -n "$at_dialog" ] && [ -n "$at_cover" ] && [ "$at_dialog" -gt "$at_cover" ]
}
road_until "$ROAD_WAIT" "the dialog to stay above the focused window" dialog_above_cover
road_note "kept above the focused window: $ROAD_SAW"
road_wait_painted root screen

# The backend a person names is the one used.
ROAD_SOUND=false road_make_home b desk-b
GDK_BACKEND=wayland road_start_client b
road_wait_line b "^Dialog window created: dialog-${id:0:8}\$"
road_until "$ROAD_WAIT" "client b's dialog on the compositor" road_weston_has_title VORN
[ -z "$(road_windows b VORN)" ] || road_fail "client b, told to use Wayland, opened an X window"
road_note "GDK_BACKEND=wayland respected"
