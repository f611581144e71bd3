#!/usr/bin/env bash
# Typing into a dialog while a reconnection replays notifications that were dismissed before it, for one
# build or two side by side (not a test; nothing here passes or fails on a figure). Each run: N notifications
# arrive, another device dismisses them and the emptied list closes its window; a question with a text field
# opens and its field is clicked; the server drops the stream, and while the reconnection five seconds
# later replays all of it, 131 characters are typed with real key events (40 ms apart) wherever the focus
# is. Taken: how many of the characters the published answer holds, and how many notifications windows
# the replay built. With two builds the runs alternate between them, the first build first in odd rounds.
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: replay_typing.sh BUILD_DIR [SECOND_BUILD_DIR]      RUNS=2 (per build and N)  COUNTS="1 2" (N)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: replay_typing.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-replay-typing} ROAD_LIMIT=${ROAD_LIMIT:-3600} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin replay-typing "$@"
source "$here/figures_lib.sh"
RUNS=${RUNS:-2}
COUNTS=${COUNTS:-1 2}
text="Ship the release on Friday once the migration has run on staging and the backups were checked twice by the on call person today ok!"
[ "${#text}" -eq 131 ] || road_fail "the typed text is ${#text} characters, not 131"

road_start_x
road_start_wm
road_start_pulse
road_start_server
TOPIC_PREFIX=typing

# One run of build $1 with $2 dismissed notifications: appends "reached/131 windows" to results_<build>_<N>.
part_typing() {
    local b=$1 n=$2 ids=() i window answer reached created before log
    client_up "$b"
    log=$ROAD_TMP/client-$cid.log
    for ((i = 0; i < n; i++)); do
        ids+=("$(road_uuid)")
        road_publish "$(road_notification "${ids[i]}" "Build $i finished" "All green.")"
    done
    road_wait_windows "$cid" Notifications 1
    window=$(road_windows "$cid" Notifications)
    for id in "${ids[@]}"; do
        road_publish "{\"type\":\"dismiss_notification\",\"messageId\":\"$(road_uuid)\",\"timestamp\":$(road_now_ms),\"notificationId\":\"$id\",\"dismissedFrom\":\"phone-c\"}"
    done
    road_wait_gone "$window"

    local qid
    qid=$(road_uuid)
    road_publish "{\"type\":\"question\",\"messageId\":\"$qid\",\"timestamp\":$(road_now_ms),\"repo\":null,\"context\":\"\",\"question\":\"Any notes?\",\"options\":[{\"label\":\"None\",\"value\":\"none\"}],\"allowMultiple\":false,\"allowOther\":true}"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    road_click_box "$window" "open-$run_no" 2 >/dev/null

    before=$(grep -c '^Notifications window created' "$log" || true)
    curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=0.2" >/dev/null || road_fail "the server did not go down"
    road_wait_line "$cid" "reconnecting in 5s"
    sleep 2.5
    timeout 30 xdotool type --delay 40 "$text"
    sleep 1
    created=$(($(grep -c '^Notifications window created' "$log" || true) - before))
    road_press_primary "$window" "typed-$run_no"
    reached=0
    for ((i = 0; i < 50; i++)); do
        if answer=$(road_find_message "m.type === 'answer' && m.questionId === '$qid'"); then
            reached=$(python3 -c 'import json, sys; print(len(json.loads(sys.argv[1]).get("otherText") or ""))' "$answer")
            break
        fi
        sleep 0.1
    done
    eval "results_${b}_$n+=(\"$reached/131 $created\")"
    say "$n dismissed: $reached of 131 characters reached the dialog; notifications windows built by the replay: $created"
    client_down
}

for n in $COUNTS; do
    for ((b = 0; b < ${#builds[@]}; b++)); do eval "results_${b}_$n=()"; done
    for ((round = 1; round <= RUNS; round++)); do alternate typing "$round" "$n"; done
done
for n in $COUNTS; do
    for ((b = 0; b < ${#builds[@]}; b++)); do
        r="results_${b}_$n[@]"
        echo "[$(label "$b")] replay of $n dismissed notification(s) while typing 131 characters: reached, windows per run: ${!r}"
    done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
