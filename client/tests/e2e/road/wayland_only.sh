#!/usr/bin/env bash
# A Wayland session that offers no X display: the client still starts, and a question's dialog opens on the
# compositor once its page has rendered (there it cannot be kept above other windows). The compositor's
# output with the dialog is kept as dialog.png.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/weston_lib.sh"
road_begin wayland_only "$@"
unset DISPLAY GDK_BACKEND
ROAD_SCREEN=${ROAD_SCREEN:-1280x1024}
road_start_weston
road_start_server
ROAD_SOUND=false road_make_home a desk-a
road_start_client a

road_weston_shot desktop || road_fail "no screenshot of the empty desktop: $ROAD_SAW"
id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_line a "^Dialog window created: dialog-${id:0:8}\$"
# The window is created hidden and gets its Wayland surface only when the page shows it, after rendering.
road_until "$ROAD_WAIT" "the dialog to appear on the compositor" road_weston_has_title VORN

# The page is drawn on the compositor's output: the option cards' and buttons' accent colour, which the
# desktop itself does not show.
dialog_drawn() {
    road_weston_shot dialog || return 1
    local accent
    accent=$(road_tool accent "$ROAD_OUT/dialog.png" 0 0 "${ROAD_SCREEN%x*}" "${ROAD_SCREEN#*x}")
    ROAD_SAW="$accent accent pixel(s) on the compositor's output"
    [ "$accent" -gt 1000 ]
}
desktop_accent=$(road_tool accent "$ROAD_OUT/desktop.png" 0 0 "${ROAD_SCREEN%x*}" "${ROAD_SCREEN#*x}")
[ "$desktop_accent" -lt 100 ] || road_fail "the empty desktop already shows $desktop_accent accent pixels"
road_until "$ROAD_WAIT" "the dialog's page on the compositor's output" dialog_drawn
road_note "dialog shown on the Wayland compositor: $ROAD_SAW"
