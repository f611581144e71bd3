#!/usr/bin/env bash
# What reaches a notifications list that is still loading, on the real program, for one build or two side by
# side (not a test; nothing here passes or fails on a figure). Each figure is taken on a client of its own:
#   crowd    a notification (it opens the list), a second one, then 600 answers to questions nobody asked
#            (about 200 bytes each): is the second listed; published live, and replayed (published while
#            the stream is refused, then let through, so they reach the program back to back)
#   burst    N notifications (N from BURSTS) published while the stream is refused, then replayed back to
#            back, the first opening the list: how many are listed (the badge of the kept screenshot), the
#            drop line on standard error, and the memory of the program (UI process) and of its web process,
#            peak while the page takes them and settled once the web process is quiet
#   replay   the live stream is refused while a day's traffic is published (QUESTIONS questions, each with
#            its answer, and NOTES notifications, interleaved), then let through: the reconnection replays it
#            all at once; how many are listed (the badge), the drop line, how often the first of the day was
#            received, and how many dialogs are left open
# Usage: replay.sh BUILD_DIR [SECOND_BUILD_DIR]
#   PARTS="crowd burst replay"  BURSTS="700 2000"  QUESTIONS=300  NOTES=300  LIMIT=600 (s, longest wait)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: replay.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-replay} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin replay "$@"
source "$here/figures_lib.sh"
PARTS=${PARTS:-crowd burst replay}
BURSTS=${BURSTS:-700 2000}
QUESTIONS=${QUESTIONS:-300}
NOTES=${NOTES:-300}
LIMIT=${LIMIT:-600}
HEAVY=$root/client/tests/e2e/road/heavy.mjs
TOPIC_PREFIX=replay

road_start_x
road_start_pulse
road_start_server

dropped_line() { road_has_line "$cid" "dropping the oldest" && echo "printed" || echo "none"; }

# Samples the program's and its web process's resident memory every 0.2 s until the web process has been
# quiet (under 30 ms of CPU) for 8 samples in a row: sets ui_peak, web_peak, ui_settled, web_settled (KiB).
follow() {
    local deadline=$((SECONDS + LIMIT)) quiet=0 web last cpu v
    ui_peak=0 web_peak=0
    until web=$(web_pid "$cpid") && [ -n "$web" ]; do sleep 0.1; done
    last=$(cpu_ms "$web")
    while [ "$quiet" -lt 8 ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        v=$(status_field VmRSS "$cpid"); ((v > ui_peak)) && ui_peak=$v
        v=$(status_field VmRSS "$web"); ((v > web_peak)) && web_peak=$v
        cpu=$(cpu_ms "$web")
        [ -n "$cpu" ] || break
        if awk -v a="$cpu" -v b="$last" 'BEGIN { exit !(a - b >= 30) }'; then quiet=0; else quiet=$((quiet + 1)); fi
        last=$cpu
    done
    [ "$quiet" -ge 8 ] || say "the web process was still busy after ${LIMIT}s"
    ui_settled=$(status_field VmRSS "$cpid")
    web_settled=$(status_field VmRSS "$web")
}
memory() {
    echo "program RSS $(mib "$ui_peak") peak, $(mib "$ui_settled") settled; web process RSS $(mib "$web_peak")" \
        "peak, $(mib "$web_settled") settled"
}

# Publishes the list's first two notifications: the first (one line) opens it, the second has three lines.
first_two() {
    road_publish "$(road_notification "first-$run_no" "First" "one")"
    road_publish "$(road_notification "second-$run_no" "Second" "one\\ntwo\\nthree")"
}
# "listed" when the second notification is the card above the first at the bottom of a list short enough to
# be seen whole, else "not listed".
second_listed() {
    local heights
    road_wait_painted "$1" "$2"
    heights=$(road_tool boxes "$ROAD_OUT/$2.png" 0 | awk '{ print $2 - $1 }' | tail -n 2 | tr '\n' ' ')
    awk '{ exit !(NF == 2 && $1 > $2) }' <<<"$heights" && echo "listed (bottom cards: $heights)" ||
        echo "not listed (bottom cards: ${heights:-none})"
}

part_crowd() {
    local how
    for how in live replayed; do
        if [ "$how" = live ]; then client_up "$1"; else client_refused "$1"; fi
        first_two
        node "$HEAVY" answers "$ROAD_URL/$ROAD_TOPIC" 600 "stray$run_no" || say "publishing the answers failed"
        [ "$how" = live ] || fault DELETE
        road_wait_line "$cid" "^Received answer for question stray$run_no-600"
        road_wait_windows "$cid" Notifications 1
        follow
        say "crowd ($how): a notification, a second, 600 stray answers: the second" \
            "$(second_listed "$(road_windows "$cid" Notifications)" "crowd-$run_no"); drop line $(dropped_line)"
        client_down
    done
}

part_burst() {
    local n=$2
    client_refused "$1"
    first_two
    node "$HEAVY" burst "$ROAD_URL/$ROAD_TOPIC" $((n - 2)) "b$run_no" || say "publishing the burst failed"
    fault DELETE
    road_wait_line "$cid" "^Received notification: b$run_no-$((n - 2))\$" "$LIMIT"
    follow
    road_wait_painted "$(road_windows "$cid" Notifications)" "burst-$n-$run_no"
    say "burst of $n: drop line $(dropped_line); $(memory); the badge of screenshot burst-$n-$run_no" \
        "counts the listed ones"
    client_down
}

part_replay() {
    local q i list
    client_refused "$1"
    first_two
    for ((i = 1; i <= QUESTIONS || i <= NOTES; i++)); do
        if ((i <= QUESTIONS)); then
            q=q$run_no-$i
            road_publish "$(road_question "$q" "Question $i of the day")"
            road_publish "{\"type\":\"answer\",\"messageId\":\"a-$q\",\"questionId\":\"$q\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"phone-c\",\"selectedValues\":[\"red\"],\"skipped\":false}"
        fi
        ((i <= NOTES - 2)) && road_publish "$(road_notification "n$run_no-$i" "Note $i" "Step **$i** done.")"
    done
    fault DELETE
    road_wait_line "$cid" "^Received notification: n$run_no-$((NOTES - 2))\$" "$LIMIT"
    road_wait_windows "$cid" Notifications 1
    list=$(road_windows "$cid" Notifications)
    follow
    sleep 3
    road_wait_painted "$list" "replay-$run_no"
    say "replay of $QUESTIONS questions with answers and $NOTES notifications: the badge of screenshot" \
        "replay-$run_no counts the listed ones; drop line $(dropped_line);" \
        "receipts of each notification: $(road_count_lines "$cid" "^Received notification: n$run_no-1\$") (first of the day)," \
        "dialogs left open: $(road_windows "$cid" VORN | grep -c .); $(memory)"
    client_down
}

for part in $PARTS; do
    for b in "${!builds[@]}"; do
        case $part in
        crowd) part_crowd "$b" ;;
        burst) for n in $BURSTS; do part_burst "$b" "$n"; done ;;
        replay) part_replay "$b" ;;
        *) echo "unknown part $part" >&2; exit 2 ;;
        esac
    done
done
