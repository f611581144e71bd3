#!/usr/bin/env bash
# Page figures of the real program for one build or two side by side, alternating (not a test; nothing here
# passes or fails on a figure). Each round runs on a fresh client per build:
#   first    publish one notification -> its window mapped, and -> painted with its card: the first of the
#            screenshots taken back to back from the map (about 0.1-0.2 s apart) that differs from the window's
#            settled look (its screenshot 3 s later) in under 0.5 % of its pixels
#   dialogs  12 questions open at once: unique memory (USS: private clean + dirty) and threads of the web
#            process once all are painted and it is quiet
#   flood    Q questions published at once: peak and settled thread count of the web process
#   tables   beside an open dialog (left) and an open list (right), N notifications each at one message's budget
#            (heavy.mjs tables), then one ordinary notification: how late the dialog answers clicks made while
#            they arrive (as cost.sh), when the ordinary one is listed (its short card on top of the list, seen on
#            screenshots), peak and settled resident memory of the web process and its main thread's CPU time
#   backlog  beside an open dialog, a reconnection's replay (published while the stream is refused, then let
#            through in one piece) of N notifications (N from BACKLOG), into a list still loading (the replay's
#            first opens it) and into an open one: ordinary ones (heavy.mjs burst), or one-word ones followed by
#            two at one message's budget (heavy.mjs words, then tables), then one of six lines: how late the
#            dialog answers clicks meanwhile, the longest busy stretch of the web process's main thread
#            (busy_stretch), its CPU time, when the six-line card is on top of the list (every card listed; from
#            the moment the program has the replay's first notification), and the web process's resident and
#            private memory once quiet
#   giveback beside an open dialog and an open list, N one-word notifications and 60 cards just under the costly
#            line (a list of 180 items) in one piece (a reconnection's replay): all but the newest notes are
#            collapsed; once the web process is quiet, the 60 are dismissed from another device in one piece (a
#            replay again): how late the dialog answers clicks from then on, the longest busy stretch of the web
#            process's main thread, and when every card is formatted again (the web process busy
#            for the last time: under half a core for 2 s after), from the moment the program has the last dismissal;
#            the web process's resident memory once quiet (N from GIVEBACK)
# Usage: pages_figures.sh BUILD_DIR [SECOND_BUILD_DIR]
#   PARTS="first dialogs flood tables" ROUNDS=5 Q=200 TABLES="100 300" LIMIT=150 (s, longest wait for a figure)
#   BACKLOG="1000 2000 4000 8000" BACKLOG_KINDS="burst words" BACKLOG_INTO="loading open" (PARTS=backlog)
#   GIVEBACK="4000 8000" (PARTS=giveback: 2,861 and 6,861 notes collapsed)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: pages_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-/tmp/pages-figures} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin pages_figures "$@"
source "$here/figures_lib.sh"
PARTS=${PARTS:-first dialogs flood tables}
TABLES=${TABLES:-100 300}
BACKLOG=${BACKLOG:-1000 2000 4000 8000}
BACKLOG_KINDS=${BACKLOG_KINDS:-burst words}
BACKLOG_INTO=${BACKLOG_INTO:-loading open}
GIVEBACK=${GIVEBACK:-4000 8000}
ROAD_SCREEN=2400x1024
ROUNDS=${ROUNDS:-5}
Q=${Q:-200}

road_start_x
road_start_pulse
road_start_server
maps=$ROAD_TMP/maps
watch_maps "$maps"

TOPIC_PREFIX=pages
HEAVY=$root/client/tests/e2e/road/heavy.mjs
LIMIT=${LIMIT:-150}
# Waits until the web process $1 used under 30 ms of CPU in each of 5 samples 0.2 s apart (at most 120 s).
quiet() {
    local n=0 last now deadline=$((SECONDS + 120))
    last=$(cpu_ms "$1")
    while [ $n -lt 5 ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        now=$(cpu_ms "$1")
        if awk -v a="$now" -v b="$last" 'BEGIN { exit !(a - b < 30) }'; then n=$((n + 1)); else n=0; fi
        last=$now
    done
}

part_first() {
    local start list at shots=() times=() i final painted=""
    client_up "$1"
    start=$(road_now_ms)
    road_publish "$(road_notification "$(road_uuid)" "Build finished" "Step **12** passed in \`3 s\`: see the [log](https://example.com/12).")"
    until list=$(road_windows "$cid" Notifications) && [ -n "$list" ] && [ -n "$(map_time "$maps" "$list" "$start")" ]; do sleep 0.02; done
    for ((i = 0; i < 12; i++)); do
        timeout 5 import -window "$list" "$ROAD_TMP/first-$i.png" 2>/dev/null
        times+=("$(road_now_ms)")
    done
    sleep 3
    timeout 5 import -window "$list" "$ROAD_TMP/first-final.png" 2>/dev/null
    for ((i = 0; i < 12; i++)); do
        local differ
        # compare's status says whether the images differ: the count is what is read.
        differ=$(compare -metric AE "$ROAD_TMP/first-$i.png" "$ROAD_TMP/first-final.png" null: 2>&1 || true)
        differ=${differ%% *}
        if awk -v d="$differ" 'BEGIN { exit !(d < 1000) }'; then painted=$((times[i] - start)); break; fi
    done
    at=$(map_time "$maps" "$list" "$start")
    say "first notification: window mapped $((at - start)) ms, painted with its card ${painted:-not within 12 shots} ms after the publish"
    client_down
}

part_dialogs() {
    local i web
    client_up "$1"
    for ((i = 1; i <= 12; i++)); do road_publish "$(road_question "$(road_uuid)")"; done
    road_wait_windows "$cid" VORN 12
    web=$(web_pid "$cpid")
    sleep 2
    quiet "$web"
    say "12 dialogs: web process USS $(mib "$(private_kib "$web")"), threads $(status_field Threads "$web")"
    client_down
}

part_flood() {
    local i web peak=0 t deadline
    client_up "$1"
    road_publish "$(road_question "$(road_uuid)")"
    road_wait_windows "$cid" VORN 1
    web=$(web_pid "$cpid")
    local publishers=()
    for ((i = 1; i < Q; i++)); do
        road_publish "$(road_question "$(road_uuid)")" &
        publishers+=("$!")
    done
    deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        t=$(status_field Threads "$web")
        ((t > peak)) && peak=$t
        [ "$(road_windows "$cid" VORN | grep -c .)" -ge "$Q" ] && break
        sleep 0.2
    done
    wait "${publishers[@]}"
    quiet "$web"
    say "flood of $Q questions: $(road_windows "$cid" VORN | grep -c .) windows; web process threads peak $peak, settled $(status_field Threads "$web")"
    client_down
}

# A client of build $1 with an open dialog at the left edge, its option cards located: sets window (and clears
# lates).
dialog_at_left() {
    lates=()
    client_up "$1"
    road_publish "$(road_question "$(road_uuid)")"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    timeout 5 xdotool windowmove "$window" 0 128
    locate_cards "$window"
}
# The list opened by an ordinary notification, at the right, painted: sets list.
list_at_right() {
    road_publish "$(road_notification "$(road_uuid)" "Before" "The list is open.")"
    road_wait_windows "$cid" Notifications 1
    list=$(road_windows "$cid" Notifications)
    timeout 5 xdotool windowmove "$list" 1400 128
    road_wait_painted "$list" "list-$run_no"
}

# Clicks the open dialog $1's two option cards in turn, every 0.3 s (probe), while the process $2 runs (at most
# 2 LIMIT s).
click_while() {
    local deadline=$((SECONDS + 2 * LIMIT)) k=0
    while kill -0 "$2" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        k=$((k + 1))
        probe "$1" $((k % 2 ? 2 : 1))
        sleep 0.3
    done
}

# The list's top card is short (an ordinary notification; the newest table is tall, and collapsed ones are
# below it).
short_on_top() {
    local top bottom rest
    timeout 5 import -window "$1" "$ROAD_TMP/top.png" 2>/dev/null || return 1
    read -r top bottom rest <<<"$(road_tool boxes "$ROAD_TMP/top.png" | head -n 1)"
    [ -n "$bottom" ] && ((top < 80 && bottom - top < 150))
}

part_tables() {
    local n=$2 window list web w0 publisher watcher listed
    dialog_at_left "$1"
    list_at_right
    web=$(web_pid "$cpid")
    w0=$(cpu_ms "$web" "$web")
    node "$HEAVY" tables "$ROAD_URL/$ROAD_TOPIC" "$n" "t$run_no" &
    publisher=$!
    ROAD_PIDS+=("$publisher")
    # The clicks go on while the tables arrive and until the ordinary notification published after them is listed
    # (watched beside them), at most LIMIT s.
    (wait_publisher() { ! kill -0 "$publisher" 2>/dev/null; }
     road_within "$LIMIT" wait_publisher
     start=$(road_now_ms)
     road_publish "$(road_notification "$(road_uuid)" "After" "An **ordinary** notification.")"
     road_within "$LIMIT" short_on_top "$list" && echo $(($(road_now_ms) - start)) >"$ROAD_TMP/listed-$run_no") &
    watcher=$!
    ROAD_PIDS+=("$watcher")
    click_while "$window" "$watcher"
    wait "$publisher" || say "publishing the tables failed"
    wait "$watcher" || true
    [ -s "$ROAD_TMP/listed-$run_no" ] && listed="$(seconds "$(cat "$ROAD_TMP/listed-$run_no")")" || listed="not within ${LIMIT}s"
    quiet "$web"
    say "$n tables: the dialog showed a click's choice after: $(late_figures); the ordinary notification listed" \
        "$listed after its publish; web RSS peak $(mib "$(status_field VmHWM "$web")")," \
        "settled $(mib "$(status_field VmRSS "$web")"); web main thread $(seconds $(($(cpu_ms "$web" "$web") - w0)))"
    timeout 5 import -window "$list" "$ROAD_OUT/tables-$n-$(label "$1").png" 2>/dev/null
    client_down
}

# The list's top card is the six-line one published last: it starts at the top and is taller than one line
# of card, shorter than a formatted table.
last_on_top() {
    local top bottom rest
    timeout 5 import -window "$1" "$ROAD_TMP/top.png" 2>/dev/null || return 1
    read -r top bottom rest <<<"$(road_tool boxes "$ROAD_TMP/top.png" | head -n 1)"
    [ -n "$bottom" ] && ((top < 80 && bottom - top > 150 && bottom - top < 300))
}

part_backlog() {
    local n=$2 kind=$3 into=$4 window list="" web w0 start listed watcher stop=$ROAD_TMP/stop-$RANDOM
    dialog_at_left "$1"
    [ "$into" = open ] && list_at_right
    refuse_stream
    if [ "$kind" = words ]; then
        node "$HEAVY" words "$ROAD_URL/$ROAD_TOPIC" "$n" "w$run_no" && node "$HEAVY" tables "$ROAD_URL/$ROAD_TOPIC" 2 "t$run_no"
    else
        node "$HEAVY" burst "$ROAD_URL/$ROAD_TOPIC" "$n" "b$run_no"
    fi || say "publishing the backlog failed"
    road_publish "$(road_notification "$(road_uuid)" "Last" "one\\ntwo\\nthree\\nfour\\nfive\\nsix")"
    web=$(web_pid "$cpid")
    [ -n "$web" ] && w0=$(cpu_ms "$web" "$web") || w0=0
    fault DELETE
    # From the moment the program has the replay's first notification (it reconnects up to 5 s later).
    until road_has_line "$cid" "^Received notification: [bw]$run_no-1\$"; do sleep 0.02; done
    start=$(road_now_ms)
    if [ -z "$list" ]; then
        road_wait_windows "$cid" Notifications 1
        list=$(road_windows "$cid" Notifications)
        timeout 5 xdotool windowmove "$list" 1400 128
        web=$(web_pid "$cpid")
    fi
    busy_stretch "$web" "$ROAD_TMP/stretch-$run_no" "$stop"
    (road_within "$LIMIT" last_on_top "$list" && echo $(($(road_now_ms) - start)) >"$ROAD_TMP/listed-$run_no") &
    watcher=$!
    ROAD_PIDS+=("$watcher")
    click_while "$window" "$watcher"
    wait "$watcher" || true
    [ -s "$ROAD_TMP/listed-$run_no" ] && listed="$(seconds "$(cat "$ROAD_TMP/listed-$run_no")")" || listed="not within ${LIMIT}s"
    quiet "$web"
    touch "$stop"
    say "backlog of $n $kind into a list $into: the dialog showed a click's choice after: $(late_figures);" \
        "longest busy stretch of the web main thread $(seconds "$(cat "$ROAD_TMP/stretch-$run_no" 2>/dev/null || echo 0)")," \
        "its CPU $(seconds $(($(cpu_ms "$web" "$web") - w0))); every card listed $listed after the replay began;" \
        "web RSS $(mib "$(status_field VmRSS "$web")"), private $(mib "$(private_kib "$web")") once quiet"
    timeout 5 import -window "$list" "$ROAD_OUT/backlog-$n-$kind-$into-$(label "$1").png" 2>/dev/null
    client_down
}

# Writes to $2, once the web process $1 (all its threads) has used under 100 ms of CPU in each of 10 samples 0.2 s
# apart, the ms from $3 to the last sample in which it was busier (at most 2 LIMIT s). A click on the dialog
# costs less than that; formatting cards costs the whole of it.
busy_until() {
    local n=0 last now busy=$3 deadline=$((SECONDS + 2 * LIMIT))
    last=$(cpu_ms "$1")
    while [ $n -lt 10 ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.2
        now=$(cpu_ms "$1")
        if awk -v a="$now" -v b="$last" 'BEGIN { exit !(a - b < 100) }'; then n=$((n + 1)); else n=0 busy=$(road_now_ms); fi
        last=$now
    done
    echo $((busy - $3)) >"$2"
}

part_giveback() {
    local n=$2 window list web i near stop=$ROAD_TMP/stop-$RANDOM start watcher done
    dialog_at_left "$1"
    list_at_right
    web=$(web_pid "$cpid")
    near=$(printf -- '- item %s\\n' $(seq 180))
    refuse_stream
    node "$HEAVY" words "$ROAD_URL/$ROAD_TOPIC" "$n" "w$run_no" || say "publishing the notes failed"
    for ((i = 1; i <= 60; i++)); do road_publish "$(road_notification "g$run_no-$i" "Near $i" "$near")"; done
    fault DELETE
    road_until "$LIMIT" "the last card" road_has_line "$cid" "^Received notification: g$run_no-60\$"
    # The program hands the replay to the page as it reads it: the page may start listing only then. Every card
    # is listed once the web process has been quiet for 2 s.
    sleep 5
    busy_until "$web" "$ROAD_TMP/listed-$run_no" "$(road_now_ms)"
    refuse_stream
    for ((i = 1; i <= 60; i++)); do
        road_publish "{\"type\":\"dismiss_notification\",\"messageId\":\"$(road_uuid)\",\"timestamp\":$(road_now_ms),\"notificationId\":\"g$run_no-$i\",\"dismissedFrom\":\"phone-c\"}"
    done
    fault DELETE
    until road_has_line "$cid" "^Received dismiss for notification g$run_no-60: "; do sleep 0.02; done
    start=$(road_now_ms)
    busy_stretch "$web" "$ROAD_TMP/stretch-$run_no" "$stop"
    busy_until "$web" "$ROAD_TMP/done-$run_no" "$start" &
    watcher=$!
    ROAD_PIDS+=("$watcher")
    click_while "$window" "$watcher"
    wait "$watcher" || true
    touch "$stop"
    done=$(cat "$ROAD_TMP/done-$run_no" 2>/dev/null || echo 0)
    say "give-back after $n notes: the dialog showed a click's choice after: $(late_figures);" \
        "longest busy stretch of the web main thread $(seconds "$(cat "$ROAD_TMP/stretch-$run_no" 2>/dev/null || echo 0)");" \
        "every card formatted again $(seconds "$done") after the last dismissal came; web RSS $(mib "$(status_field VmRSS "$web")") once quiet"
    timeout 5 import -window "$list" "$ROAD_OUT/giveback-$n-$(label "$1").png" 2>/dev/null
    client_down
}

for ((b = 0; b < ${#builds[@]}; b++)); do build=$b; say "build ${builds[$b]}"; done
for part in $PARTS; do
    if [ "$part" = tables ]; then
        round=1
        for n in $TABLES; do alternate tables "$round" "$n"; round=$((round + 1)); done
        continue
    fi
    if [ "$part" = giveback ]; then
        round=1
        for n in $GIVEBACK; do
            for ((r = 1; r <= ROUNDS; r++)); do alternate giveback "$round" "$n"; round=$((round + 1)); done
        done
        continue
    fi
    if [ "$part" = backlog ]; then
        round=1
        for kind in $BACKLOG_KINDS; do
            sizes=$BACKLOG
            # One-word ones: the smallest and a large backlog.
            [ "$kind" = words ] && sizes=$(echo "$BACKLOG" | awk '{ last = $NF; if (last > 4000) last = 4000; print (NF > 1 ? $1 " " last : $1) }')
            for n in $sizes; do
                for into in $BACKLOG_INTO; do alternate backlog "$round" "$n" "$kind" "$into"; round=$((round + 1)); done
            done
        done
        continue
    fi
    rounds=$ROUNDS
    [ "$part" = first ] || rounds=$(((ROUNDS + 1) / 2))
    for ((round = 1; round <= rounds; round++)); do alternate "$part" "$round"; done
done
