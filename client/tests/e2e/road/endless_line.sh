#!/usr/bin/env bash
# A broken server (or anyone in the middle of a plain-HTTP connection) sends one line without end: the
# program's memory stays where it was, the line is reported once, and the question after it opens its dialog.
source "$(dirname "$0")/lib.sh"
road_begin endless_line "$@"
road_start_one_client
pid=$(road_client_pid a)

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# The line goes out only to a stream that is open; until the program's has been taken in, nothing is sent.
send_long_line() {
    ROAD_SAW=$(curl -sS --max-time 5 -X POST --data-binary $'\n' "$ROAD_URL/_test/long-line/$ROAD_TOPIC?bytes=$1")
    [ "$ROAD_SAW" = '{"streams":1}' ]
}

before=$(rss_kib)
# 256 MiB, a hundred times what the program keeps of a line, then the line feed and a question.
road_until "$ROAD_WAIT" "the long line to reach the program's stream" send_long_line $((256 * 1024 * 1024))
id=$(road_uuid)
road_publish "$(road_question "$id" "After the endless line?")"

# Resident memory while the line streams in, until the question after it is read.
peak=$before
deadline=$((SECONDS + ROAD_WAIT))
until road_has_line a "^Received question: $id"; do
    now=$(rss_kib)
    [ "$now" -le "$peak" ] || peak=$now
    [ $SECONDS -lt $deadline ] || road_fail "the question after the long line was not read in ${ROAD_WAIT}s; $ROAD_SAW"
    sleep 0.05
done
road_wait_windows a VORN 1
road_note "resident memory ${before} KiB before the line, at most ${peak} KiB while it streamed"

reports=$(road_count_lines a '^Skipping a line of the live stream longer than 2 MiB; the stream goes on after it$')
[ "$reports" = 1 ] || road_fail "the long line was reported $reports time(s), not once"
# The line is dropped as it comes: what the program holds of it is at most the 2 MiB bound (and its
# buffer's doubling), far below the 256 MiB that went by.
[ $((peak - before)) -lt $((32 * 1024)) ] || road_fail "resident memory grew by $((peak - before)) KiB while the line streamed"
[ "$(road_count_lines a '^ntfy ')" = 0 ] || road_fail "the stream did not go on: $(grep '^ntfy ' "$ROAD_TMP/client-a.log")"
