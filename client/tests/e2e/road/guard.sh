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

# A try counts when the keys were sent within PROMPT_MS of the map: the window takes the focus no earlier than it
# is mapped, so such keys came well within the guard. Later keys (xdotool is slow to start on a busy machine) may
# rightly answer; such a try is left out and another made.
PROMPT_MS=300
counted=0 reached=0 late=0
for ((try = 1; counted < 3 && try <= 8; try++)); do
    id=$(road_uuid)
    read -r window lag <<<"$(road_publish_then_keys "$(road_preview_question "$id")" shift+Tab Return)"
    road_until "$ROAD_WAIT" "the dialog of try $try to be drawn" road_drawn_or_answered "$window" "$id" "guard-$try"
    sleep 1
    if ((lag <= PROMPT_MS)); then
        ! road_answered "$id" || road_fail "try $try: Shift+Tab and Enter sent ${lag} ms after the window appeared answered it"
        counted=$((counted + 1))
    else
        late=$((late + 1))
    fi
    if ! road_answered "$id"; then
        # Enter alone answers when the Shift+Tab above reached the dialog (Submit holds the focus); else both again.
        timeout 5 xdotool key Return
        if road_within 5 road_answered "$id"; then
            reached=$((reached + 1))
        else
            timeout 5 xdotool key shift+Tab Return
        fi
        road_wait_message "m.type === 'answer' && m.questionId === '$id' && JSON.stringify(m.selectedValues) === '[\"a\"]' && m.skipped === false" >/dev/null
    fi
    road_wait_gone "$window"
done
((counted > 0)) || road_fail "the keys never followed a window's map within ${PROMPT_MS} ms ($late tries): nothing was checked"
road_note "$counted tries under $(($(nproc) + 2)) busy loops: nothing answered as the window appeared; the Shift+Tab reached the dialog in $reached; $late tries left out (keys sent over ${PROMPT_MS} ms after the map)"
