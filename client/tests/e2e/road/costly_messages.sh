#!/usr/bin/env bash
# Costly messages cost only themselves. A burst of 150 notifications, the first of which opens the list while
# the others arrive as it loads: its top card is the last one published and dismisses it, and a question
# published right after the burst opens and is answered. Then, beside an open dialog, the largest question the
# program takes (fenced code whose line from the server is just under the 2 MiB line bound): the open dialog
# still answers a click, and the costly dialog still opens and paints.
source "$(dirname "$0")/lib.sh"
road_begin costly_messages "$@"
# Wide enough for the open dialog at the left edge beside a centred one.
ROAD_SCREEN=2400x1024
road_start_one_client
heavy() { node "$ROAD_DIR/heavy.mjs" "$1" "$ROAD_URL/$ROAD_TOPIC" "${@:2}" || road_fail "heavy.mjs $1 failed"; }

# --- the burst
# Window $1 is above window $2: xwininfo lists the root's children top-most first.
above() {
    local order
    order=$(timeout 5 xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }' | grep -nx -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$2")")
    ROAD_SAW="stacking, top-most first: $(echo "$order" | tr '\n' ' ')"
    [ "$(echo "$order" | head -n 1 | cut -d: -f2)" = "$(printf '0x%x' "$1")" ]
}
# The list has the input focus: its page has shown its window and raised it with the focus.
focused() {
    ROAD_SAW="the focus on $(timeout 5 xdotool getwindowfocus 2>/dev/null)"
    [ "${ROAD_SAW##* }" = "$1" ]
}

heavy burst 150 burst
road_wait_windows a Notifications 1
list=$(road_windows a Notifications)
# The list raises itself as it takes the focus, once its first card is painted: on a busy machine that can come
# after a question's dialog opened, and cover it. The question is asked once the list has raised itself, and
# answered once its dialog is above the list.
road_until "$ROAD_WAIT" "the notifications window to take the focus" focused "$list"
asked=$(road_uuid)
road_publish "$(road_question "$asked")"
road_wait_windows a VORN 1
dialog=$(road_windows a VORN)
road_until "$ROAD_WAIT" "the dialog to be above the notifications window" above "$dialog" "$list"
road_answer_question "$dialog" after-burst 2
road_wait_message "m.type === 'answer' && m.questionId === '$asked' && JSON.stringify(m.selectedValues) === '[\"green\"]'" >/dev/null
road_wait_windows a VORN 0

road_wait_painted "$list" burst
read -r top bottom left right <<<"$(road_tool boxes "$ROAD_OUT/burst.png" | head -n 1)"
[ -n "$right" ] || road_fail "no card in the notifications window"
at=$(road_tool inner "$ROAD_OUT/burst.png" "$top" "$bottom" "$left" "$right") || road_fail "no Dismiss button on the top card"
road_click "$list" $at
road_wait_message "m.type === 'dismiss_notification' && m.notificationId === 'burst-150'" >/dev/null
road_note "150 notifications listed, the last on top; the question after them answered"

# --- an oversized question beside an open dialog
open=$(road_uuid)
costly=$(road_uuid)
road_open_beside "$open"
window=$ROAD_OPEN_WINDOW
heavy question bound-code "$costly"
road_wait_line a "^Dialog window created: dialog-${costly:0:8}\$"
road_answer_question "$window" beside 1
road_wait_message "m.type === 'answer' && m.questionId === '$open' && JSON.stringify(m.selectedValues) === '[\"red\"]'" >/dev/null
road_wait_gone "$window"

road_wait_windows a VORN 1
costly_window=$(road_windows a VORN)
road_wait_painted "$costly_window" costly
road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$costly\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"phone-c\",\"selectedValues\":[\"no\"],\"skipped\":false}"
road_wait_gone "$costly_window"
road_note "the open dialog answered beside a 2 MiB question, which opened, painted and closed on its answer"
