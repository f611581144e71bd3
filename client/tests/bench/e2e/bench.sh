#!/usr/bin/env bash
# Figures of the real program, for people to read (not a test; nothing here passes or fails on a figure):
#   - publish -> dialog window mapped, for the first window and for later ones (median of 20)
#   - private memory and wake-ups of the idle program over 60 s with no window
#   - total memory of the program and its web processes with 1 and with 5 dialogs open
#   - time from the server's return to the client's new live stream
# Runs under the e2e road harness (private X server, session bus, PulseAudio, test server).
# Usage: bench.sh [BUILD_DIR]   (default: build/default; builds vorn-client and ntfy-test-server there)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
build=${1:-$root/build/default}
if [ -z "${ROAD_IN_SESSION:-}" ]; then
    cmake --build "$build" --target vorn-client ntfy-test-server >/dev/null || exit 1
fi
export VORN_CLIENT=$build/client/src/vorn-client NTFY_TEST_SERVER=$build/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-$build/e2e-bench} ROAD_LIMIT=900 ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin figures "$@"
IDLE_SECONDS=${IDLE_SECONDS:-60}
LATER_WINDOWS=${LATER_WINDOWS:-20}

road_start_x
road_start_pulse
road_start_server
road_make_home a desk-a

source "$here/figures_lib.sh"
maps=$ROAD_TMP/maps
watch_maps "$maps"

# Context switches of every thread of the given processes, one "pid/tid count" line per thread: each one
# is the thread waking up (or being preempted, which an idle program hardly is).
thread_switches() {
    local pid task
    for pid in "$@"; do
        for task in /proc/"$pid"/task/*; do
            awk -v t="${task#/proc/}" '/ctxt_switches/ { s += $2 } END { if (NR) print t, s + 0 }' \
                "$task/status" 2>/dev/null
        done
    done
}
# Wake-ups between two samples: threads that ended in between are left out (so they cannot make the sum
# negative), threads that started count from zero.
switches_between() {
    awk 'NR == FNR { before[$1] = $2; next } { total += $2 - (($1 in before) ? before[$1] : 0) }
         END { print total + 0 }' "$1" "$2"
}

road_start_client a
pid=$(road_client_pid a)

# --- idle, no window ever opened
sleep 3
procs=($(tree_pids "$pid"))
thread_switches "${procs[@]}" >"$ROAD_TMP/switches-before"
sleep "$IDLE_SECONDS"
procs=($(tree_pids "$pid"))
thread_switches "${procs[@]}" >"$ROAD_TMP/switches-after"
woke=$(switches_between "$ROAD_TMP/switches-before" "$ROAD_TMP/switches-after")
echo "idle, no window: ${#procs[@]} process(es); private memory $(mib "$(private_kib "${procs[@]}")")," \
    "RSS $(mib "$(rollup_kib Rss "${procs[@]}")");" \
    "$woke context switches in ${IDLE_SECONDS} s ($(awk -v n="$woke" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.1f", n / s }')/s)"

# publish a question; print ms from the publish to its window's MapNotify
open_one() {
    local id=$1 lines start w at
    lines=$(wc -l <"$maps")
    start=$(road_now_ms)
    road_publish "$(road_question "$id")"
    road_until 20 "the window of $id to be mapped" road_map_after "$lines"
    read -r at w <<<"$(sed -n "$((lines + 1))p" "$maps")"
    echo $((at - start))
}
road_map_after() { [ "$(wc -l <"$maps")" -gt "$1" ]; }
answer() {
    road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$1\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"bench\",\"selectedValues\":[\"red\"],\"skipped\":false}"
}

# --- first window (web process started for it), kept open
first=$(road_uuid)
echo "first window: publish -> mapped $(open_one "$first") ms"

# --- later windows, one at a time beside the first, each closed by its answer before the next
samples=()
for _ in $(seq 1 "$LATER_WINDOWS"); do
    id=$(road_uuid)
    samples+=("$(open_one "$id")")
    answer "$id"
    road_wait_windows a VORN 1
done
echo "later windows: publish -> mapped median $(printf '%s\n' "${samples[@]}" | median) ms" \
    "(min $(printf '%s\n' "${samples[@]}" | sort -n | head -n 1), max $(printf '%s\n' "${samples[@]}" | sort -n | tail -n 1), n=${#samples[@]})"

# --- memory with 1 and with 5 dialogs
sleep 2
procs=($(tree_pids "$pid"))
echo "1 dialog: ${#procs[@]} process(es); PSS $(mib "$(rollup_kib Pss "${procs[@]}")"), RSS $(mib "$(rollup_kib Rss "${procs[@]}")")," \
    "private $(mib "$(private_kib "${procs[@]}")")"
for _ in 1 2 3 4; do open_one "$(road_uuid)" >/dev/null; done
road_wait_windows a VORN 5
sleep 2
procs=($(tree_pids "$pid"))
echo "5 dialogs: ${#procs[@]} process(es); PSS $(mib "$(rollup_kib Pss "${procs[@]}")"), RSS $(mib "$(rollup_kib Rss "${procs[@]}")")," \
    "private $(mib "$(private_kib "${procs[@]}")")"

# --- reconnection: the server away for 2 s and for 7 s; from its return to the next live stream
for away in 2 7; do
    streams=$(road_logged_times "$ROAD_LIVE_REQUEST" | grep -c .)
    down=$(road_now_ms)
    curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=$away" >/dev/null
    road_until 30 "a new live stream" road_live_streams_are $((streams + 1))
    again=$(road_logged_times "$ROAD_LIVE_REQUEST" | tail -n 1)
    echo "server away ${away} s: new live stream $((again - down - away * 1000)) ms after its return" \
        "($((again - down)) ms after it went away)"
done
