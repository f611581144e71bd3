# Helpers of the real-program figure scripts (bench.sh, cost.sh), sourced after the road harness's lib.sh.

# Starts recording every top-level window mapped on the screen into the file $1, one "ms window" line each
# (the wall time in ms at which the event was read, and the window id as xev prints it, in hex).
watch_maps() {
    local file=$1
    touch "$file"
    stdbuf -oL xev -root -event substructure 2>/dev/null | while IFS= read -r line; do
        case $line in
        MapNotify*) at=$(date +%s%3N); IFS= read -r next; w=${next##*window }; echo "$at ${w%%,*}" >>"$file" ;;
        esac
    done &
    ROAD_PIDS+=("$!")
}
# The time at which window $2 (decimal, as xdotool gives it) was first mapped at or after the time $3 (ms;
# X reuses the ids of closed windows), from the record $1; empty when it was not.
map_time() { awk -v w="$(printf '0x%x' "$2")" -v since="${3:-0}" '$2 == w && $1 >= since { print $1; exit }' "$1"; }

# The program and every process below it (its web and network processes).
tree_pids() {
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
# The web process below the program $1 (all its windows share one); empty while there is none.
web_pid() {
    local pid
    for pid in $(tree_pids "$1"); do
        case $(cat /proc/"$pid"/comm 2>/dev/null) in WebKitWebProces*) echo "$pid"; return ;; esac
    done
}
# Sum of a smaps_rollup field, in KiB, over the given processes.
rollup_kib() {
    local field=$1 pid total=0 v
    shift
    for pid in "$@"; do
        v=$(awk -v f="$field:" '$1 == f { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
        total=$((total + ${v:-0}))
    done
    echo "$total"
}
private_kib() { echo $(($(rollup_kib Private_Clean "$@") + $(rollup_kib Private_Dirty "$@"))); }
# A field of /proc/PID/status as a number (Threads; VmRSS and VmHWM in KiB); 0 when the process is gone.
status_field() { awk -v f="$1:" '$1 == f { print $2; found = 1 } END { if (!found) print 0 }' /proc/"$2"/status 2>/dev/null || echo 0; }
# CPU time in ms (user + system) of process $1 with all its threads, or of its thread $2 alone (the main
# thread has the process's own id); empty once it is gone.
cpu_ms() {
    local stat=/proc/$1/stat
    [ -z "${2:-}" ] || stat=/proc/$1/task/$2/stat
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / hz }' "$stat" 2>/dev/null
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }

# How late an open dialog answers clicks (cost.sh, pages_figures.sh): the dialog shows its option cards; a
# probe clicks one and waits until it is drawn chosen.
# Sets cards[1] and cards[2] ("top bottom left right" of the first two option cards) from a screenshot of the
# open dialog $1.
locate_cards() {
    road_wait_painted "$1" "open-$run_no"
    mapfile -t cards < <(road_tool boxes "$ROAD_OUT/open-$run_no.png" | head -n 2)
    [ "${#cards[@]}" -eq 2 ] || road_fail "not two option cards in screenshot open-$run_no"
    cards=("" "${cards[@]}")
}
# Option card $2 of window $1 is drawn chosen: the accent colour on its left edge and radio mark.
card_chosen() {
    local top bottom left right n
    read -r top bottom left right <<<"${cards[$2]}"
    n=$(timeout 5 import -window "$1" -crop "40x$((bottom - top))+$left+$top" +repage png:- 2>/dev/null |
        convert png:- -fx 'abs(r-0.4)<0.157 && abs(g-0.494)<0.157 && abs(b-0.918)<0.157' \
            -format '%[fx:mean*w*h]' info: 2>/dev/null) || return 1
    awk -v n="$n" 'BEGIN { exit !(n > 20) }'
}
# Clicks option card $2 of window $1 and adds to lates the ms from the click until the card shows chosen
# ("never" after LIMIT s).
probe() {
    local top bottom left right start
    read -r top bottom left right <<<"${cards[$2]}"
    road_click "$1" $(((left + right) / 2)) $(((top + bottom) / 2))
    start=$(road_now_ms)
    if road_within "$LIMIT" card_chosen "$1" "$2"; then lates+=($(($(road_now_ms) - start))); else lates+=(never); fi
}
late_figures() {
    local done=() x worst
    for x in "${lates[@]}"; do [ "$x" = never ] || done+=("$x"); done
    if [ "${#done[@]}" -lt "${#lates[@]}" ]; then
        worst="never (${LIMIT}s)"
    else
        worst=$(seconds "$(printf '%s\n' "${done[@]}" | sort -n | tail -n 1)")
    fi
    printf '%s click(s), median %s, worst %s' "${#lates[@]}" "$(seconds "$(printf '%s\n' "${done[@]}" | median)")" "$worst"
}

# Clients of the builds side by side (the scripts set `builds`, the build folders).
# Build labels as printed: the build folder's parent (the worktree).
label() { basename "$(dirname "$(dirname "${builds[$1]}")")"; }
say() { echo "[$(label "$build")] $*"; }
# Starts a client of build $1 on a topic of its own (with the key CLIENT_KEY, if set): sets build, cid, cpid and
# ROAD_TOPIC.
run_no=0
client_up() {
    build=$1
    run_no=$((run_no + 1))
    cid=r$run_no
    ROAD_TOPIC=${TOPIC_PREFIX:-cost}-$run_no
    road_make_home "$cid" "desk-$cid" "${CLIENT_KEY:-}"
    VORN_CLIENT=${builds[$build]}/client/src/vorn-client road_start_client "$cid"
    cpid=$(road_client_pid "$cid")
}
# Ends the client and waits for its web process to go with it.
client_down() {
    local web
    web=$(web_pid "$cpid")
    kill "$cpid" 2>/dev/null
    road_reap "$cpid" 10 || kill -9 "$cpid" 2>/dev/null
    [ -z "$web" ] || road_reap "$web" 10 || kill -9 "$web" 2>/dev/null
}

# Runs part $1 (the function part_$1) with the further arguments for each build, each round starting one build
# later than the one before (with two builds: the first build first in odd rounds).
alternate() {
    local part=$1 round=$2 turn n=${#builds[@]}
    shift 2
    for ((turn = 0; turn < n; turn++)); do "part_$part" $(((round + n - 1 + turn) % n)) "$@" || return; done
}

# The test server's fault knobs; a client whose live stream is refused once started (client_refused BUILD):
# what is published next reaches it only when `fault DELETE` lets the stream through, all at once in the
# reconnection's replay.
fault() { curl -sS --max-time 5 -X "$1" ${2:+--data-binary "$2"} "$ROAD_URL/_test/fault" >/dev/null; }
client_refused() {
    local streams
    streams=$(road_logged_times "$ROAD_LIVE_REQUEST" | grep -c . || true)
    client_up "$1"
    road_until "$ROAD_WAIT" "the live stream" road_live_streams_are $((streams + 1))
    refuse_stream
}
# Refuses the live stream of the running client from here on: the server goes down for a second, and the
# client's next request is refused.
refuse_stream() {
    local streams
    streams=$(road_logged_times "$ROAD_LIVE_REQUEST" | grep -c . || true)
    fault POST '{"stream_status":503}'
    curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=1" >/dev/null
    road_wait_line "$cid" "reconnecting in 5s"
    road_until "$ROAD_WAIT" "the refused stream" road_live_streams_are $((streams + 1))
}

# Samples the main thread of web process $1 every 50 ms into file $2 until it is gone or the file $3 exists:
# the file ends up holding the longest stretch (ms) in which that thread was busy for at least 80 % of the
# time between samples (a long task, or tasks back to back with no room for another window's input).
busy_stretch() {
    local web=$1 out=$2 stop=$3
    (longest=0 since="" last_cpu=$(cpu_ms "$web" "$web") last_t=$(road_now_ms)
     while [ ! -e "$stop" ]; do
        sleep 0.05
        cpu=$(cpu_ms "$web" "$web")
        [ -n "$cpu" ] || break
        t=$(road_now_ms)
        if awk -v c="$cpu" -v lc="$last_cpu" -v t="$t" -v lt="$last_t" 'BEGIN { exit !(c - lc >= 0.8 * (t - lt)) }'; then
            since=${since:-$last_t}
            ((t - since > longest)) && longest=$((t - since))
        else
            since=""
        fi
        last_cpu=$cpu last_t=$t
        echo "$longest" >"$out"
     done) &
    ROAD_PIDS+=("$!")
}
