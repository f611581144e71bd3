#!/usr/bin/env bash
# What one message costs the real program, for one build or for two side by side (not a test; nothing here
# passes or fails on a figure). Every figure is taken on a client of its own (a fresh process on a topic of
# its own), and with two builds the runs alternate between them, the first build going first in odd rounds:
#   open     publish -> window mapped and -> painted (the end of the first screenshot that is mostly light;
#            screenshots follow each other every 0.2-0.3 s, so this one is that much coarser), for the first
#            window of the process (its web process starts for it) and for later ones beside it (each closed
#            by its answer before the next)
#   burst    N small notifications published at once (N from BURSTS) into the open list: time until the web
#            process is quiet again (every card formatted; quiet = under 30 ms of CPU in each of 8 samples
#            0.2 s apart), its thread count and resident memory (before, peak, 5 s after quiet), and how long
#            an ordinary question published 1.5 s into the burst takes to show
#   hostile  beside an open ordinary dialog, one costly question of each kind of heavy.mjs (KINDS): CPU time of
#            the web process's main thread and of the program's UI thread until the costly dialog has shown
#            and both are quiet, how late the open dialog answers clicks made on its options meanwhile (click
#            sent -> the card drawn chosen, seen on screenshots of its edge taken back to back, about 0.1-0.2 s
#            apart; "none" is the same without a costly question: the floor of this figure), and when the
#            costly dialog showed. For "title" the pointer comes to rest on the tooltip's text once the dialog
#            shows: one click 1 s later, then REST s of rest measured on their own, then the clicks as above.
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: cost.sh BUILD_DIR [SECOND_BUILD_DIR]
#   PARTS="open burst hostile"  ROUNDS=3 (open)  WARM=5 (later windows per round)  BURSTS="150 300"
#   KINDS="none lines rows wide title"  REST=10 (s)  LIMIT=300 (s, longest wait for any one figure)
#   BURST_KIND=burst (or tables: heavy.mjs's budget-sized notifications); a kind "note-K" publishes heavy.mjs's
#   text K as a notification instead of a question
# Screenshots and the clients' logs stay in ROAD_OUT (default: e2e-cost/ in the first build dir).
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: cost.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
if [ -z "${ROAD_IN_SESSION:-}" ]; then
    # A folder without a CMake cache holds a program copied there as it is.
    for dir in "${builds[@]}"; do
        [ ! -f "$dir/CMakeCache.txt" ] || cmake --build "$dir" --target vorn-client ntfy-test-server >/dev/null || exit 1
    done
fi
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-cost} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
# Wide enough for an open dialog moved to the left edge and a centred one beside it, without overlap.
export ROAD_SCREEN=2400x1024
source "$root/client/tests/e2e/road/lib.sh"
road_begin cost "$@"
source "$here/figures_lib.sh"
PARTS=${PARTS:-open burst hostile}
ROUNDS=${ROUNDS:-3}
WARM=${WARM:-5}
BURSTS=${BURSTS:-150 300}
KINDS=${KINDS:-none lines rows wide title}
BURST_KIND=${BURST_KIND:-burst}
REST=${REST:-10}
LIMIT=${LIMIT:-300}
HEAVY=$root/client/tests/e2e/road/heavy.mjs

road_start_x
road_start_pulse
road_start_server
maps=$ROAD_TMP/maps
watch_maps "$maps"

answer_elsewhere() {
    road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$1\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"bench\",\"selectedValues\":[\"red\"],\"skipped\":false}"
}
mapped() { [ -n "$(map_time "$maps" "$1" "$2")" ]; }
# A screenshot of the window is mostly light (a window not yet drawn reads back black; the pages are light).
shot_painted() {
    local mean
    mean=$(timeout 5 import -window "$1" -format '%[fx:mean]' info: 2>/dev/null) || return 1
    awk -v m="$mean" 'BEGIN { exit !(m > 0.5) }'
}
# The one visible dialog window of the client other than $1 (empty when none).
other_dialog() { road_windows "$cid" VORN | grep -vx -- "${1:-none}" | head -n 1; }
has_other_dialog() { [ -n "$(other_dialog "${1:-}")" ]; }

# Publishes an ordinary question and prints "mapped_ms painted_ms window" from the publish; $2 is a dialog
# already open beside it.
open_one() {
    local id=$1 start w at painted
    start=$(road_now_ms)
    road_publish "$(road_question "$id")"
    road_until "$LIMIT" "the window of $id" has_other_dialog "${2:-none}"
    w=$(other_dialog "${2:-none}")
    road_until "$LIMIT" "the window of $id to be drawn" shot_painted "$w"
    painted=$(road_now_ms)
    road_until 5 "the map record of $w" mapped "$w" "$start"
    at=$(map_time "$maps" "$w" "$start")
    echo "$((at - start)) $((painted - start)) $w"
}

part_open() {
    local id mapped painted w first cold warm_mapped=() warm_painted=() i
    client_up "$1"
    # The first window stays open: the web process ends with the last window, and the later ones share it.
    read -r mapped painted first <<<"$(open_one "$(road_uuid)")"
    cold="$mapped $painted"
    for ((i = 0; i < WARM; i++)); do
        id=$(road_uuid)
        read -r mapped painted w <<<"$(open_one "$id" "$first")"
        warm_mapped+=("$mapped")
        warm_painted+=("$painted")
        answer_elsewhere "$id"
        road_wait_gone "$w"
    done
    read -r mapped painted <<<"$cold"
    say "open: first window mapped $mapped ms, painted $painted ms; later windows (n=$WARM) mapped median" \
        "$(printf '%s\n' "${warm_mapped[@]}" | median) ms, painted median $(printf '%s\n' "${warm_painted[@]}" | median) ms"
    client_down
}

# Samples the web process every 0.2 s until it is quiet (see the top), at most LIMIT s; leaves in the
# globals: busy_until (ms of the last busy sample), threads_first/peak/settled, rss_first/peak/settled (KiB),
# the first taken as it starts.
follow_web() {
    local web=$1 deadline=$((SECONDS + LIMIT)) quiet=0 last now cpu threads rss
    last=$(cpu_ms "$web")
    threads_first=$(status_field Threads "$web")
    rss_first=$(status_field VmRSS "$web")
    threads_peak=$threads_first rss_peak=$rss_first busy_until=$(road_now_ms)
    while [ "$quiet" -lt 8 ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        now=$(road_now_ms)
        cpu=$(cpu_ms "$web")
        [ -n "$cpu" ] || break
        threads=$(status_field Threads "$web")
        rss=$(status_field VmRSS "$web")
        ((threads > threads_peak)) && threads_peak=$threads
        ((rss > rss_peak)) && rss_peak=$rss
        if awk -v a="$cpu" -v b="$last" 'BEGIN { exit !(a - b >= 30) }'; then
            quiet=0
            busy_until=$now
        else
            quiet=$((quiet + 1))
        fi
        last=$cpu
    done
    [ "$quiet" -ge 8 ] || say "the web process was still busy after ${LIMIT}s"
    sleep 5
    threads_settled=$(status_field Threads "$web")
    rss_settled=$(status_field VmRSS "$web")
}

has_web() { [ -n "$(web_pid "$cpid")" ]; }

part_burst() {
    local n=$2 start web question shown="" window publisher asked=$ROAD_TMP/asked-$run_no list
    client_up "$1"
    # The list is open before the burst: events for a page that is still loading are not what this measures.
    road_publish "$(road_notification "$(road_uuid)" "Before the burst" "The list is open.")"
    road_wait_windows "$cid" Notifications 1
    list=$(road_windows "$cid" Notifications)
    # At the left edge, so the question's dialog does not cover it in the screenshot kept at the end.
    timeout 5 xdotool windowmove "$list" 0 128
    road_wait_painted "$list" "list-$run_no"
    web=$(web_pid "$cpid")
    question=$(road_uuid)
    start=$(road_now_ms)
    node "$HEAVY" "$BURST_KIND" "$ROAD_URL/$ROAD_TOPIC" "$n" "b$run_no" &
    publisher=$!
    ROAD_PIDS+=("$publisher")
    (sleep 1.5 && road_now_ms >"$asked" && road_publish "$(road_question "$question")") &
    ROAD_PIDS+=("$!")
    follow_web "$web"
    wait "$publisher" || say "publishing the burst failed"
    if road_within "$LIMIT" has_other_dialog; then
        window=$(other_dialog)
        road_within 5 mapped "$window" "$(cat "$asked")"
        shown=$(map_time "$maps" "$window" "$(cat "$asked")")
    fi
    say "burst of $n: quiet $(seconds $((busy_until - start))) after the first publish; web process threads" \
        "$threads_first before, $threads_peak peak, $threads_settled settled; RSS $(mib "$rss_first") before," \
        "$(mib "$rss_peak") peak, $(mib "$rss_settled") settled; a question published at 1.5 s showed" \
        "$([ -n "$shown" ] && seconds $((shown - $(cat "$asked"))) || echo "not (within the wait)") after its publish"
    timeout 5 import -window "$list" "$ROAD_OUT/burst-$n-$(label "$1").png" 2>/dev/null
    client_down
}

busy_since() { awk -v a="$(cpu_ms "$1" "$1")" -v b="$2" 'BEGIN { exit !(a - b >= 300) }'; }
# Clicks the open dialog's (window $3) second and first option card in turn, each once the last has shown
# chosen and a second has passed, until the main threads of the web process ($1) and of the program ($2) are
# quiet (under 50 ms of CPU each in that second) and, with $4, the costly dialog has shown (its work has quiet
# spells: while the worker renders, the page waits), at most LIMIT s; leaves their last CPU times (ms) in
# web_end and ui_end (a web process that ended with its last window is quiet).
probe_until_quiet() {
    local deadline=$((SECONDS + LIMIT)) k=0 w u
    while :; do
        k=$((k + 1))
        probe "$3" $((k % 2 ? 2 : 1))
        w=$(cpu_ms "$1" "$1") u=$(cpu_ms "$2" "$2")
        sleep 1
        web_end=$(cpu_ms "$1" "$1") ui_end=$(cpu_ms "$2" "$2")
        [ -n "$web_end" ] || { web_end=$w; break; }
        awk -v a="$web_end" -v b="$w" -v c="$ui_end" -v d="$u" 'BEGIN { exit !(a - b < 50 && c - d < 50) }' &&
            { [ -z "${4:-}" ] || has_other_dialog "$3"; } && break
        [ $SECONDS -lt $deadline ] || { say "still busy after ${LIMIT}s"; break; }
    done
}
part_hostile() {
    local kind=$2 open costly window web w0 u0 wr ur start costly_window shown rested="" first=""
    lates=()
    client_up "$1"
    open=$(road_uuid)
    costly=$(road_uuid)
    road_publish "$(road_question "$open")"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    timeout 5 xdotool windowmove "$window" 0 128
    locate_cards "$window"
    web=$(web_pid "$cpid")
    w0=$(cpu_ms "$web" "$web") u0=$(cpu_ms "$cpid" "$cpid")
    start=$(road_now_ms)
    if [ "$kind" != none ]; then
        case $kind in
        note-*) node "$HEAVY" notification "$ROAD_URL/$ROAD_TOPIC" "${kind#note-}" "$costly" ;;
        *) node "$HEAVY" question "$ROAD_URL/$ROAD_TOPIC" "$kind" "$costly" ;;
        esac || road_fail "publishing $kind failed"
    fi
    if [ "$kind" = title ]; then
        road_until "$LIMIT" "the costly dialog" has_other_dialog "$window"
        costly_window=$(other_dialog "$window")
        road_wait_painted "$costly_window" "title-$run_no"
        # The words under the tooltip fill the top of the question's area. One click on the open dialog a
        # second after the pointer came to rest there, then the pointer rests there again.
        timeout 5 xdotool mousemove --window "$costly_window" 300 150
        sleep 1
        probe "$window" 2
        first="; a click 1 s into the rest came $(seconds "${lates[0]}") late"
        timeout 5 xdotool mousemove --window "$costly_window" 300 150
        wr=$(cpu_ms "$web" "$web") ur=$(cpu_ms "$cpid" "$cpid")
        sleep "$REST"
        timeout 5 import -window root "$ROAD_OUT/title-resting-$(label "$1").png" 2>/dev/null
        rested="; while the pointer rested ${REST} s: UI thread $(seconds "$(($(cpu_ms "$cpid" "$cpid") - ur))"),"
        rested+=" web main thread $(seconds "$(($(cpu_ms "$web" "$web") - wr))")$first"
    elif [ "$kind" != none ]; then
        # The clicks start once the web process's main thread is at work on the costly text (or after 10 s).
        road_within 10 busy_since "$web" "$w0" || true
    fi
    probe_until_quiet "$web" "$cpid" "$window" "$(case $kind in none | note-*) ;; *) echo costly ;; esac)"
    if [ "$kind" != none ] && [ "${kind#note-}" = "$kind" ]; then
        road_within "$LIMIT" has_other_dialog "$window" || say "$kind: the costly dialog did not show within ${LIMIT}s"
        costly_window=$(other_dialog "$window")
        [ -z "$costly_window" ] || shown=$(map_time "$maps" "$costly_window" "$start")
        [ -z "$costly_window" ] || timeout 5 import -window "$costly_window" "$ROAD_OUT/costly-$kind-$(label "$1").png" 2>/dev/null
    fi
    say "$kind: web main thread $(seconds $((web_end - w0))), UI thread $(seconds $((ui_end - u0))) until quiet;" \
        "the open dialog showed a click's choice after: $(late_figures)${shown:+; the costly dialog showed $(seconds $((shown - start))) after its publish}$rested"
    client_down
}

for ((b = 0; b < ${#builds[@]}; b++)); do build=$b; say "build ${builds[$b]}"; done
for part in $PARTS; do
    case $part in
    open) for ((round = 1; round <= ROUNDS; round++)); do alternate open "$round"; done ;;
    burst) round=1; for n in $BURSTS; do alternate burst "$round" "$n"; round=$((round + 1)); done ;;
    hostile) round=1; for kind in $KINDS; do alternate hostile "$round" "$kind"; round=$((round + 1)); done ;;
    *) echo "unknown part $part" >&2 ;;
    esac
done
