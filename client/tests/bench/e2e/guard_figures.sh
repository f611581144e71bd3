#!/usr/bin/env bash
# How often keys meant for another application answer a question whose dialog appears on a busy machine, for
# one build or two side by side (not a test; nothing here passes or fails on a figure). Each try publishes a
# question with previews (its first option chosen from the start) and presses Shift+Tab then Enter the moment
# the dialog window is visible, wherever the focus is; an answer on the topic within a second of the window
# being drawn counts. With two builds the tries alternate between them, the first build first in odd rounds.
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: guard_figures.sh BUILD_DIR [SECOND_BUILD_DIR]
#   TRIES=10 (per build)  BUSY=$(nproc)+6 (busy loops beside the program)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: guard_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
if [ -z "${ROAD_IN_SESSION:-}" ]; then
    for dir in "${builds[@]}"; do cmake --build "$dir" --target vorn-client ntfy-test-server >/dev/null || exit 1; done
fi
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-guard} ROAD_LIMIT=${ROAD_LIMIT:-3600} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin guard-figures "$@"
source "$here/figures_lib.sh"
TRIES=${TRIES:-10}
BUSY=${BUSY:-$(($(nproc) + 6))}

road_start_x
road_start_pulse
road_start_server
for ((b = 0; b < ${#builds[@]}; b++)); do
    # Each build's client on a topic of its own.
    ROAD_TOPIC=guard-$b
    road_make_home "c$b" "desk-$b"
    VORN_CLIENT=${builds[$b]}/client/src/vorn-client road_start_client "c$b"
    echo "[$(label "$b")] build ${builds[$b]}"
done
for ((i = 0; i < BUSY; i++)); do
    timeout "$ROAD_LIMIT" sh -c 'while :; do :; done' &
    ROAD_PIDS+=("$!")
done

# Per build: answers published, in all tries and in those whose keys were sent within 300 ms of the map; the
# delays from the map to the keys.
declare -a published=(0 0) prompt=(0 0) prompt_published=(0 0) lags0=() lags1=()
try() {
    local b=$1 id window lag
    ROAD_TOPIC=guard-$b
    id=$(road_uuid)
    read -r window lag <<<"$(road_publish_then_keys "$(road_preview_question "$id")" shift+Tab Return)"
    eval "lags$b+=($lag)"
    road_until "$ROAD_WAIT" "the dialog to be drawn" road_drawn_or_answered "$window" "$id" "guard-$b"
    sleep 1
    ((lag > 300)) || prompt[$b]=$((prompt[$b] + 1))
    if road_answered "$id"; then
        published[$b]=$((published[$b] + 1))
        ((lag > 300)) || prompt_published[$b]=$((prompt_published[$b] + 1))
    else
        road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$id\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"bench\",\"selectedValues\":[\"b\"],\"skipped\":false}"
    fi
    road_wait_gone "$window"
}

for ((round = 1; round <= TRIES; round++)); do
    if ((${#builds[@]} == 1)); then try 0
    elif ((round % 2)); then try 0 && try 1
    else try 1 && try 0
    fi
done
for ((b = 0; b < ${#builds[@]}; b++)); do
    lags="lags$b[@]"
    echo "[$(label "$b")] guard: $((published[b])) of $TRIES tries published an answer; $((prompt_published[b])) of the" \
        "$((prompt[b])) whose keys were sent within 300 ms of the map (map -> keys sent: median" \
        "$(printf '%s\n' "${!lags}" | median) ms; Shift+Tab, Enter; $BUSY busy loops on $(nproc) cores)"
done
