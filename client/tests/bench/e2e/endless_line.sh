#!/usr/bin/env bash
# One line without end from the server, for one build or two side by side (not a test; nothing here passes or
# fails on a figure): the test server sends BYTES bytes without a line feed, then a line feed and an ordinary
# question. Taken: the program's resident memory before the line, at its peak while the line streams (sampled
# every 50 ms) and once the question after it has been read; what the program printed about the line; and
# how long after the line began the question after it was read (or "never" within LIMIT s).
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only). The
# test server is the last build's (its long-line knob is needed: give the newer build last).
# Usage: endless_line.sh BUILD_DIR [SECOND_BUILD_DIR]     BYTES=536870912  LIMIT=120 (s)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: endless_line.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-endless} ROAD_LIMIT=${ROAD_LIMIT:-1800} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin endless "$@"
source "$here/figures_lib.sh"
BYTES=${BYTES:-536870912}
LIMIT=${LIMIT:-120}

road_start_x
road_start_pulse
road_start_server

send_long_line() {
    ROAD_SAW=$(curl -sS --max-time 5 -X POST --data-binary $'\n' "$ROAD_URL/_test/long-line/$ROAD_TOPIC?bytes=$BYTES")
    [ "$ROAD_SAW" = '{"streams":1}' ]
}

for ((b = 0; b < ${#builds[@]}; b++)); do
    cid=e$b
    ROAD_TOPIC=endless-$b
    road_make_home "$cid" "desk-$cid"
    VORN_CLIENT=${builds[$b]}/client/src/vorn-client road_start_client "$cid"
    pid=$(road_client_pid "$cid")
    sleep 1
    before=$(status_field VmRSS "$pid")
    peak=$before
    road_until "$ROAD_WAIT" "the long line to reach the program's stream" send_long_line
    start=$(road_now_ms)
    id=$(road_uuid)
    road_publish "$(road_question "$id" "After the endless line?")"
    read_at=never
    deadline=$((SECONDS + LIMIT))
    while [ $SECONDS -lt $deadline ]; do
        now=$(status_field VmRSS "$pid")
        [ "$now" -le "$peak" ] || peak=$now
        if road_has_line "$cid" "^Received question: $id"; then read_at=$(seconds $(($(road_now_ms) - start))); break; fi
        sleep 0.05
    done
    after=$(status_field VmRSS "$pid")
    said=$({ grep -E '^Skipping a line|longer than|^ntfy ' "$ROAD_TMP/client-$cid.log" || true; } | head -n 3 | tr '\n' '|')
    echo "[$(label "$b")] $(mib $((BYTES / 1024))) line: resident memory $(mib "$before") before, peak $(mib "$peak")," \
        "$(mib "$after") after; question after it read: $read_at; printed: ${said:-nothing}"
    kill "$pid" 2>/dev/null
    road_reap "$pid" 10 || kill -9 "$pid" 2>/dev/null
done
