#!/usr/bin/env bash
# A question from an agent: chime, one dialog window with the right settings, an option clicked and
# submitted, the answer on the server, the window closed.
source "$(dirname "$0")/lib.sh"
road_begin question "$@"
road_start_x
road_start_pulse
road_start_server
road_make_home a desk-a
road_start_client a

road_record_start
id=$(road_uuid)
road_publish "$(road_question "$id")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_wait_line a "^Dialog window created: dialog-${id:0:8}\$"

read -r x y width height <<<"$(road_geometry "$window")"
[ "$width x $height" = "768 x 768" ] || road_fail "dialog is $width x $height, not 768 x 768"
# Centred on the 1280 x 1024 screen.
[ "$x,$y" = "256,128" ] || road_fail "dialog at $x,$y, not centred at 256,128"
props=$(xprop -id "$window")
grep -q '_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_ABOVE' <<<"$props" || road_fail "dialog is not kept above: $props"
# Motif hints with the decorations flag (0x2) set and no decorations.
grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<"$props" || road_fail "dialog is decorated: $props"

sleep 0.7
peak=$(road_record_peak)
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || road_fail "no chime on the sink (peak $peak)"
road_note "chime peak on the null sink: $peak"

road_answer_question "$window" question 2
answer=$(road_wait_message "m.type === 'answer' && m.questionId === '$id'")
road_find_message "m.type === 'answer' && m.questionId === '$id' && m.respondedFrom === 'desk-a' &&
                   JSON.stringify(m.selectedValues) === '[\"green\"]' && m.skipped === false" >/dev/null ||
    road_fail "unexpected answer: $answer"
road_shot "$window" question-after-submit
road_wait_gone "$window"
road_wait_line a "^Received answer for question $id: from desk-a\$"
road_note "answered and closed"
