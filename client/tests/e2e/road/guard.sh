#!/usr/bin/env bash
# Keys meant for another application, Shift+Tab then Enter, pressed the moment a question's dialog appears on a
# machine kept busy: they answer nothing (the first option is chosen from the start, so an Enter that reached the
# footer's Submit would send it). Once the window has the focus and a moment has passed, the same keys answer.
source "$(dirname "$0")/lib.sh"
road_begin guard "$@"
road_start_one_client

# Busy loops, more than there are cores, for as long as the scenario may run.
for ((i = 0; i < $(nproc) + 2; i++)); do
    timeout "$ROAD_LIMIT" sh -c 'while :; do :; done' &
    ROAD_PIDS+=("$!")
done

reached=0
for try in 1 2 3; do
    id=$(road_uuid)
    window=$(road_publish_then_keys "$(road_preview_question "$id")" shift+Tab Return)
    road_until "$ROAD_WAIT" "the dialog of try $try to be drawn" road_drawn_or_answered "$window" "$id" "guard-$try"
    sleep 1
    ! road_answered "$id" || road_fail "try $try: Shift+Tab and Enter pressed as the window appeared sent an answer"
    # Enter alone answers when the Shift+Tab above reached the dialog (Submit holds the focus); else both again.
    timeout 5 xdotool key Return
    if road_within 5 road_answered "$id"; then
        reached=$((reached + 1))
    else
        timeout 5 xdotool key shift+Tab Return
    fi
    road_wait_message "m.type === 'answer' && m.questionId === '$id' && JSON.stringify(m.selectedValues) === '[\"a\"]' && m.skipped === false" >/dev/null
    road_wait_gone "$window"
done
road_note "3 tries under $(($(nproc) + 2)) busy loops: nothing answered as the window appeared; the first Shift+Tab reached the dialog in $reached"
