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
