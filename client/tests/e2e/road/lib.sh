# Shared harness of the road scenarios: a private session bus, X server, PulseAudio daemon, test server and
# throwaway HOMEs, started here and all stopped by the exit trap. Every wait is bounded.
#
# A scenario sources this file, calls road_begin with its name and "$@" and then uses the road_* functions.
# Environment: VORN_CLIENT and NTFY_TEST_SERVER (the two executables), ROAD_OUT (where screenshots and
# logs are kept; defaults to a folder under /tmp).

set -euo pipefail

ROAD_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROAD_TOPIC=${ROAD_TOPIC:-road-topic}
# Every wait is bounded but generous: it costs time only when something is wrong. VORN_WAIT_SCALE (a whole
# number, from the build's test settings) stretches them all on a slow or crowded machine.
ROAD_SCALE=${VORN_WAIT_SCALE:-1}
ROAD_WAIT=${ROAD_WAIT:-$((60 * ROAD_SCALE))}
# What the last check of a wait saw, for the failure text when the wait runs out.
ROAD_SAW=""
ROAD_PIDS=()

road_fail() {
    echo "FAIL [${ROAD_NAME:-road}]: $*" >&2
    road_dump_logs >&2
    exit 1
}

road_tool() { node "$ROAD_DIR/road.mjs" "$@"; }

road_note() { echo "[${ROAD_NAME:-road}] $*" >&2; }

# Re-runs the calling script inside a private session bus once, then sets up the folders and the trap.
road_begin() {
    ROAD_NAME=$1
    shift
    if [ -z "${ROAD_IN_SESSION:-}" ]; then
        export ROAD_IN_SESSION=1
        # The bus daemon's own complaints (as root it cannot raise its file limit) are left out.
        exec dbus-run-session -- bash ${ROAD_TRACE:+-x} "$0" "$@" 2> >(grep --line-buffered -v '^dbus-daemon\[' >&2)
    fi
    : "${VORN_CLIENT:?VORN_CLIENT must name the vorn-client executable}"
    : "${NTFY_TEST_SERVER:?NTFY_TEST_SERVER must name the ntfy-test-server executable}"
    ROAD_OUT=${ROAD_OUT:-/tmp/vorn-road}/$ROAD_NAME
    rm -rf "$ROAD_OUT"
    mkdir -p "$ROAD_OUT"
    ROAD_TMP=$(mktemp -d /tmp/vorn-road.XXXXXX)
    # No accessibility bus: nothing here reads it, and it keeps the session quiet.
    export NO_AT_BRIDGE=1
    road_quiet_gtk_settings "$ROAD_TMP/config"
    trap road_cleanup EXIT
    trap 'exit 130' INT TERM
    # Just under ctest's own limit for a scenario (300 s times the same scale), so the trap still cleans up.
    ROAD_LIMIT=${ROAD_LIMIT:-$((280 * ROAD_SCALE))}
    # A scenario that overruns its limit is ended, and its trap still stops what it started.
    # The wait is a builtin read on a FIFO nobody writes, so the watchdog is one process that the trap ends.
    mkfifo "$ROAD_TMP/watchdog"
    (
        read -r -t "$ROAD_LIMIT" _ <>"$ROAD_TMP/watchdog" || true
        echo "FAIL [$ROAD_NAME]: over ${ROAD_LIMIT}s, stopping" >&2
        kill -TERM $$
    ) &
    ROAD_PIDS=("$!")
}

# GTK settings of this run only: a text caret that does not blink, so a focused field cannot keep two
# screenshots in a row from matching.
road_quiet_gtk_settings() {
    export XDG_CONFIG_HOME=$1
    mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
    printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
}

road_cleanup() {
    local status=$?
    set +e
    local i
    for ((i = ${#ROAD_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${ROAD_PIDS[$i]}" 2>/dev/null
    done
    for ((i = ${#ROAD_PIDS[@]} - 1; i >= 0; i--)); do
        road_reap "${ROAD_PIDS[$i]}" 3 || kill -9 "${ROAD_PIDS[$i]}" 2>/dev/null
    done
    if [ -n "${ROAD_PULSE:-}" ]; then road_stop_pulse; fi
    cp "$ROAD_TMP"/*.log "$ROAD_TMP"/*.ndjson "$ROAD_OUT"/ 2>/dev/null
    rm -rf "$ROAD_TMP"
    exit "$status"
}

# Waits up to $2 seconds for process $1 to end; true when it has.
road_reap() {
    local pid=$1 deadline=$((SECONDS + ${2:-5}))
    while kill -0 "$pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
    return 0
}

road_dump_logs() {
    local f
    for f in "$ROAD_TMP"/*.log; do
        [ -e "$f" ] || continue
        echo "--- $(basename "$f")"
        tail -n 40 "$f"
    done
}

# Polls a command until it succeeds; fails the scenario after $1 seconds with the text $2 and what the
# command's last try saw (the checks below leave that in ROAD_SAW).
road_until() {
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    ROAD_SAW=""
    until "$@"; do
        [ $SECONDS -lt $deadline ] || road_fail "timed out after ${limit}s waiting for: $what; last saw: ${ROAD_SAW:-nothing}"
        sleep 0.1
    done
}

# Polls a command every 0.1 s until it succeeds; false (no failure) after $1 seconds.
road_within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

road_start_x() {
    local fifo=$ROAD_TMP/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 9 -screen 0 "${ROAD_SCREEN:-1280x1024}x24" -nolisten tcp 9>"$fifo" >"$ROAD_TMP/xvfb.log" 2>&1 &
    ROAD_PIDS+=("$!")
    local number
    read -r -t "$ROAD_WAIT" number <"$fifo" || road_fail "Xvfb gave no display number in ${ROAD_WAIT}s"
    export DISPLAY=":$number"
}

# A real window manager (openbox) on the display, with its settings from the system and its files in the
# run's folder; waits until it has taken the screen (_NET_SUPPORTING_WM_CHECK on the root window).
road_start_wm() {
    mkdir -p "$ROAD_TMP/wm"
    HOME=$ROAD_TMP/wm XDG_CONFIG_HOME=$ROAD_TMP/wm XDG_CACHE_HOME=$ROAD_TMP/wm XDG_DATA_HOME=$ROAD_TMP/wm \
        openbox --sm-disable >"$ROAD_TMP/openbox.log" 2>&1 &
    ROAD_PIDS+=("$!")
    road_until "$ROAD_WAIT" "the window manager to take the screen" road_wm_running
}
road_wm_running() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# A PulseAudio daemon of this run only, with the null sink "test_sink" as its default sink.
road_start_pulse() {
    export XDG_RUNTIME_DIR=$ROAD_TMP/xdg PULSE_RUNTIME_PATH=$ROAD_TMP/xdg/pulse
    mkdir -p "$PULSE_RUNTIME_PATH"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER
    pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n \
        --load="module-null-sink sink_name=test_sink" --load=module-native-protocol-unix \
        >"$ROAD_TMP/pulse.log" 2>&1 || road_fail "pulseaudio did not start"
    ROAD_PULSE=1
    road_until "$ROAD_WAIT" "the PulseAudio daemon" road_pulse_answers
    pactl set-default-sink test_sink
}

road_pulse_answers() { ROAD_SAW=$(pactl info 2>&1 | tail -n 1) && pactl info >/dev/null 2>&1; }

# Ends the daemon and waits for it: one still shutting down writes into its runtime folder again, so the
# folder would outlive the run.
road_stop_pulse() {
    local pid
    pid=$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null) || pid=""
    pulseaudio --kill 2>/dev/null
    [ -z "$pid" ] || road_reap "$pid" 5 || kill -9 "$pid" 2>/dev/null
}

road_start_server() {
    local portfile=$ROAD_TMP/port
    rm -f "$portfile"
    "$NTFY_TEST_SERVER" --port 0 --port-file "$portfile" --keepalive "${ROAD_KEEPALIVE:-45}" \
        --log "$ROAD_TMP/requests.ndjson" >"$ROAD_TMP/server.log" 2>&1 &
    ROAD_SERVER_PID=$!
    ROAD_PIDS+=("$ROAD_SERVER_PID")
    road_until "$ROAD_WAIT" "the test server's port file" test -s "$portfile"
    ROAD_PORT=$(cat "$portfile")
    ROAD_URL=http://127.0.0.1:$ROAD_PORT
}

# road_make_home ID DEVICE [KEY]: a throwaway HOME with .vorn/config.json for one client.
road_make_home() {
    local id=$1 device=$2 key=${3:-}
    local home=$ROAD_TMP/home-$id
    mkdir -p "$home/.vorn"
    local extra=""
    [ -z "$key" ] || extra=",\"encryptionKey\":\"$key\""
    printf '{"topicId":"%s","ntfyUrl":"%s","deviceName":"%s","soundEnabled":%s%s}\n' \
        "$ROAD_TOPIC" "$ROAD_URL" "$device" "${ROAD_SOUND:-true}" "$extra" >"$home/.vorn/config.json"
}

# road_start_client ID: starts vorn-client with HOME-ID, its standard error in client-ID.log.
road_start_client() {
    local id=$1
    # Not a remote session, so the chime plays at its ordinary volume.
    env -u SSH_CONNECTION -u XRDP_SESSION HOME="$ROAD_TMP/home-$id" "$VORN_CLIENT" </dev/null >"$ROAD_TMP/client-$id.out" 2>"$ROAD_TMP/client-$id.log" &
    local pid=$!
    ROAD_PIDS+=("$pid")
    printf -v "ROAD_CLIENT_PID_$id" '%s' "$pid"
    road_wait_line "$id" "^Subscribing to live ntfy messages: "
}

# The usual stage: display, sound server, test server, and one client "a" on the device "desk-a".
road_start_one_client() {
    road_start_x
    road_start_pulse
    road_start_server
    road_make_home a desk-a
    road_start_client a
}

road_client_pid() { local v="ROAD_CLIENT_PID_$1"; echo "${!v}"; }

road_has_line() {
    ROAD_SAW="last line of client $1: $(tail -n 1 "$ROAD_TMP/client-$1.log" 2>/dev/null)"
    grep -Eq -- "$2" "$ROAD_TMP/client-$1.log"
}

# road_wait_line ID REGEX [SECONDS]: waits for a line on the client's standard error.
road_wait_line() {
    road_until "${3:-$ROAD_WAIT}" "client $1 to print /$2/" road_has_line "$1" "$2"
}

road_count_lines() { grep -Ec -- "$2" "$ROAD_TMP/client-$1.log" || true; }

# road_publish TEXT: publishes one message text on the topic the way an agent does.
road_publish() {
    local code
    code=$(curl -sS --max-time 5 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
        --data-binary "$1" "$ROAD_URL/$ROAD_TOPIC") || road_fail "publishing failed"
    [ "$code" = 200 ] || road_fail "publishing was answered with $code"
}

# road_find_message EXPR [KEY]: prints the first text on the topic (opened with KEY when it is an
# envelope) for which the JavaScript expression EXPR holds of m, the text read as JSON.
road_find_message() {
    curl -sS --max-time 5 "$ROAD_URL/_test/messages/$ROAD_TOPIC" | road_tool find "$1" "${2:-}"
}

road_message_count() { curl -sS --max-time 5 "$ROAD_URL/_test/messages/$ROAD_TOPIC" | grep -c . || true; }

# road_wait_message EXPR [KEY]: waits for such a message and prints it.
road_wait_message() {
    local deadline=$((SECONDS + ROAD_WAIT)) found
    until found=$(road_find_message "$@"); do
        [ $SECONDS -lt $deadline ] ||
            road_fail "no message on the topic for which holds: $1; the topic holds $(road_message_count) message(s)"
        sleep 0.1
    done
    echo "$found"
}

road_uuid() { cat /proc/sys/kernel/random/uuid; }
road_now_ms() { date +%s%3N; }

# road_windows ID TITLE: the visible windows of client ID whose title is exactly TITLE.
road_windows() {
    timeout 5 xdotool search --all --onlyvisible --pid "$(road_client_pid "$1")" --name "^$2\$" 2>/dev/null || true
}

# road_wait_windows ID TITLE COUNT [SECONDS]: waits until exactly COUNT such windows are visible.
road_wait_windows() {
    local id=$1 title=$2 count=$3
    road_until "${4:-$ROAD_WAIT}" "$count visible '$title' window(s) of client $id" \
        road_window_count_is "$id" "$title" "$count"
}
road_window_count_is() {
    local seen
    seen=$(road_windows "$1" "$2" | grep -c . || true)
    ROAD_SAW="$seen such window(s)"
    [ "$seen" -eq "$3" ]
}

# road_publish_then_keys TEXT KEYS...: publishes TEXT and, the moment the next top-level window is mapped on the
# screen, presses KEYS (xdotool key names) wherever the focus is, as a person typing in another application
# would; prints that window and how many ms after the map was seen the keys had been sent (a busy machine is
# slow to start xdotool). The screen is watched from before the publish, so the keys follow the map at once.
road_publish_then_keys() {
    local text=$1 line window="" seen sent deadline=$((SECONDS + ROAD_WAIT)) fifo=$ROAD_TMP/maps-$RANDOM
    shift
    mkfifo "$fifo"
    stdbuf -oL xev -root -event substructure -event property >"$fifo" 2>/dev/null &
    local watcher=$!
    exec {maps}<"$fifo"
    # xev listens once it reports a change of a root property made for the purpose.
    until [ $SECONDS -ge $deadline ]; do
        timeout 5 xprop -root -f _ROAD_READY 8s -set _ROAD_READY 1
        read -r -t 1 -u "$maps" line && [[ $line == PropertyNotify* ]] && break
    done
    road_publish "$text"
    while [ -z "$window" ] && [ $SECONDS -lt $deadline ]; do
        read -r -t 1 -u "$maps" line || continue
        case $line in
        MapNotify*)
            seen=$(road_now_ms)
            timeout 5 xdotool key "$@"
            sent=$(road_now_ms)
            read -r -t 1 -u "$maps" line && window=${line##*window } && window=${window%%,*}
            ;;
        esac
    done
    exec {maps}<&-
    kill "$watcher" 2>/dev/null
    rm -f "$fifo"
    [ -n "$window" ] || road_fail "no window mapped within ${ROAD_WAIT}s of the publish"
    echo "$window $((sent - seen))"
}

# road_wait_gone WINDOW [SECONDS]: waits until the X window is unmapped or destroyed.
road_wait_gone() {
    road_until "${2:-$ROAD_WAIT}" "window $1 to close" road_window_gone "$1"
}
road_window_gone() {
    ROAD_SAW=$(timeout 5 xwininfo -id "$1" 2>&1 | grep -m1 'Map State\|error' || true)
    ! grep -q 'IsViewable' <<<"$ROAD_SAW"
}

# road_geometry WINDOW: prints "X Y WIDTH HEIGHT" of the window on the screen.
road_geometry() {
    local X Y WIDTH HEIGHT WINDOW SCREEN # all set by the eval
    eval "$(timeout 5 xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

road_props() { timeout 5 xprop -id "$1"; }

# road_shot WINDOW NAME: keeps a screenshot of the window as NAME.png in ROAD_OUT.
road_shot() {
    timeout 5 import -window "$1" "$ROAD_OUT/$2.png" 2>/dev/null || road_note "screenshot $2 failed"
}

# road_click WINDOW X Y: a real pointer click at window coordinates.
road_click() {
    timeout 5 xdotool mousemove --window "$1" "$2" "$3" sleep 0.05 click 1
}

# road_type WINDOW TEXT: real key events for TEXT in the focused element of WINDOW.
road_type() {
    timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || true
    timeout 20 xdotool type --delay 20 "$2"
}

# road_wait_painted WINDOW SHOT: waits until the window's page has been drawn and has settled (two
# screenshots in a row alike, so a fade-in is over), keeping the last as screenshot SHOT. For the window
# "root", the whole screen, only the settling counts.
road_wait_painted() {
    rm -f "$ROAD_OUT/$2.png"
    road_until "$ROAD_WAIT" "window $1 to be drawn and settle" road_is_settled "$1" "$2"
}
road_is_settled() {
    local shot=$ROAD_OUT/$2.png difference
    [ ! -e "$shot" ] || mv "$shot" "$ROAD_TMP/previous.png"
    road_shot "$1" "$2" || { ROAD_SAW="no screenshot"; return 1; }
    if [ "$1" != root ] && ! road_tool painted "$shot"; then ROAD_SAW="a blank window"; return 1; fi
    [ -e "$ROAD_TMP/previous.png" ] || { ROAD_SAW="one screenshot"; return 1; }
    difference=$(compare -metric AE "$shot" "$ROAD_TMP/previous.png" null: 2>&1)
    ROAD_SAW="$difference pixel(s) changed between the last two screenshots"
    [ "$difference" = 0 ]
}

# road_click_box WINDOW SHOT N: clicks the middle of the N-th box (from 1) of the window's screenshot SHOT
# and prints that box.
road_click_box() {
    local box top bottom left right
    road_wait_painted "$1" "$2"
    box=$(road_tool boxes "$ROAD_OUT/$2.png" | sed -n "${3}p")
    [ -n "$box" ] || road_fail "screenshot $2 shows no box $3"
    read -r top bottom left right <<<"$box"
    road_click "$1" $(((left + right) / 2)) $(((top + bottom) / 2))
    echo "$box"
}

# road_box_is_chosen WINDOW SHOT "TOP BOTTOM LEFT RIGHT": true when the box is drawn in the accent colour.
road_box_is_chosen() {
    local top bottom left right
    road_shot "$1" "$2"
    read -r top bottom left right <<<"$3"
    local accent
    accent=$(road_tool accent "$ROAD_OUT/$2.png" "$left" "$top" "$((right + 1))" "$((bottom + 1))")
    ROAD_SAW="$accent accent pixel(s) in the box"
    [ "$accent" -gt 200 ]
}

# road_press_primary WINDOW SHOT: clicks the footer's primary button found in screenshot SHOT.
road_press_primary() {
    local at
    road_wait_painted "$1" "$2"
    at=$(road_tool primary "$ROAD_OUT/$2.png") || road_fail "screenshot $2 shows no primary button"
    road_click "$1" $at
}

# road_record_start: records the null sink's monitor from now on (mono, 16-bit, 44.1 kHz).
road_record_start() {
    parec -d test_sink.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=1 --raw >"$ROAD_TMP/sink.raw" \
        2>"$ROAD_TMP/parec.log" &
    ROAD_PAREC_PID=$!
    ROAD_PIDS+=("$ROAD_PAREC_PID")
    road_until "$ROAD_WAIT" "the recorder to connect" road_recording
}
road_sink_idle() {
    ROAD_SAW="sink inputs: $(pactl list short sink-inputs 2>&1 | tr '\n' ';')"
    [ -z "$(pactl list short sink-inputs 2>/dev/null)" ]
}
road_recording() {
    ROAD_SAW="source outputs: $(pactl list short source-outputs 2>&1 | tr '\n' ';')"
    [ -n "$(pactl list short source-outputs 2>/dev/null)" ]
}

# road_record_peak: waits until nothing plays, stops the recording and prints its peak amplitude (0 to 1).
road_record_peak() {
    road_until "$ROAD_WAIT" "the sink to fall silent" road_sink_idle
    sleep 0.3
    kill "$ROAD_PAREC_PID" 2>/dev/null || true
    road_reap "$ROAD_PAREC_PID" 5 || true
    sox -t raw -r 44100 -e signed -b 16 -c 1 "$ROAD_TMP/sink.raw" -n stat 2>&1 |
        awk '/^Maximum amplitude/ { print $3 }'
}

# road_question ID [TEXT]: a single-choice question with the options Red (red) and Green (green).
road_question() {
    printf '{"type":"question","messageId":"%s","timestamp":%s,"repo":{"name":"vorn","branch":"main"},' "$1" "$(road_now_ms)"
    printf '"context":"Asked by the road scenarios.","question":"%s",' "${2:-Which colour?}"
    printf '"options":[{"label":"Red","value":"red"},{"label":"Green","value":"green","description":"the green one"}],'
    printf '"allowMultiple":false,"allowOther":false}'
}

# road_preview_question ID: a single-choice question whose options have previews, so its first option (value
# "a") is chosen from the start.
road_preview_question() {
    printf '{"type":"question","messageId":"%s","timestamp":%s,"repo":null,"context":"","question":"Deploy which build?",' "$1" "$(road_now_ms)"
    printf '"options":[{"label":"Build A","value":"a","preview":"**A**: the current one"},{"label":"Build B","value":"b","preview":"B"}],'
    printf '"allowMultiple":false,"allowOther":false}'
}

# road_answered ID: an answer to question ID is on the topic.
road_answered() { road_find_message "m.type === 'answer' && m.questionId === '$1'" >/dev/null; }

# road_drawn_or_answered WINDOW ID SHOT: the dialog of question ID is drawn and settled (screenshot SHOT), or
# the question is answered already (its window then closes before it settles).
road_drawn_or_answered() { road_answered "$2" || road_is_settled "$1" "$3"; }

# road_answer_question WINDOW SHOT N: clicks option N of a single question, checks that its card is
# chosen, and presses "Submit Response".
road_answer_question() {
    local box
    box=$(road_click_box "$1" "$2-open" "$3")
    road_until "$ROAD_WAIT" "option $3 of window $1 to be chosen" road_box_is_chosen "$1" "$2-chosen" "$box"
    road_press_primary "$1" "$2-chosen"
}

# road_drop_stream ID: the server goes down for 0.2 s, so client ID's stream ends; returns once the client has
# said it reconnects in 5 s (its replay comes then).
road_drop_stream() {
    curl -sS --max-time 5 -X POST "$ROAD_URL/_test/down?seconds=0.2" >/dev/null || road_fail "the server did not go down"
    road_wait_line "$1" "reconnecting in 5s"
}

# road_notes_question ID: a question with one option and a free-text field ("Any notes?").
road_notes_question() {
    printf '{"type":"question","messageId":"%s","timestamp":%s,"repo":null,"context":"","question":"Any notes?",' "$1" "$(road_now_ms)"
    printf '"options":[{"label":"None","value":"none"}],"allowMultiple":false,"allowOther":true}'
}

# road_dismissal ID: the dismissal of notification ID as another device (phone-c) publishes it.
road_dismissal() {
    printf '{"type":"dismiss_notification","messageId":"%s","timestamp":%s,"notificationId":"%s","dismissedFrom":"phone-c"}' \
        "$(road_uuid)" "$(road_now_ms)" "$1"
}

# road_notification ID TITLE BODY: a notification as an agent publishes it.
road_notification() {
    printf '{"type":"notification","messageId":"%s","timestamp":%s,"title":"%s","body":"%s"}' \
        "$1" "$(road_now_ms)" "$2" "$3"
}

# road_box_count_is WINDOW SHOT N: true when screenshot SHOT of the window shows N boxes.
road_box_count_is() {
    road_wait_painted "$1" "$2"
    local seen
    seen=$(road_tool boxes "$ROAD_OUT/$2.png" | grep -c . || true)
    ROAD_SAW="$seen box(es) in screenshot $2"
    [ "$seen" -eq "$3" ]
}

# road_card_heights WINDOW SHOT CONDITION: true when the heights of the boxes in screenshot SHOT of the
# window, from the top, hold the awk CONDITION (on $1, $2, … and NF). The boxes are read down to the bottom
# edge, for lists without a footer.
road_card_heights() {
    road_wait_painted "$1" "$2"
    local heights
    heights=$(road_tool boxes "$ROAD_OUT/$2.png" 0 | awk '{ print $2 - $1 }' | tr '\n' ' ')
    ROAD_SAW="card heights from the top: ${heights:-none}"
    awk "{ exit !($3) }" <<<"$heights"
}

# road_open_beside ID: publishes an ordinary question, moves its dialog to the left edge (room for a centred
# window beside it) and waits until it is painted; sets ROAD_OPEN_WINDOW.
road_open_beside() {
    road_publish "$(road_question "$1")"
    road_wait_windows a VORN 1
    ROAD_OPEN_WINDOW=$(road_windows a VORN)
    timeout 5 xdotool windowmove "$ROAD_OPEN_WINDOW" 0 128
    road_wait_painted "$ROAD_OPEN_WINDOW" open
}

# road_top_card_dismissed WINDOW SHOT ID: clicks the Dismiss button of the card on top of the list (the first box
# of screenshot SHOT) and is true once the dismissal of notification ID is on the topic.
road_top_card_dismissed() {
    road_wait_painted "$1" "$2"
    local top bottom left right at
    read -r top bottom left right <<<"$(road_tool boxes "$ROAD_OUT/$2.png" | head -n 1)"
    [ -n "$right" ] || return 1
    at=$(road_tool inner "$ROAD_OUT/$2.png" "$top" "$bottom" "$left" "$right") || return 1
    road_click "$1" $at
    road_find_message "m.type === 'dismiss_notification' && m.notificationId === '$3'" >/dev/null
}

# road_cards_settle WINDOW NAME AWK_CONDITION WHAT: waits until the window's card heights from the top meet the
# condition, then, after the list had time to settle (a card handed over late or twice would show by then),
# that they still do.
road_cards_settle() {
    road_until "$ROAD_WAIT" "$4" road_card_heights "$1" "$2" "$3"
    sleep $((2 * ROAD_SCALE))
    road_until "$ROAD_WAIT" "the same cards still: $4" road_card_heights "$1" "$2" "$3"
}

# road_window_checks WINDOW WIDTH HEIGHT: the window has that inner size, is centred on the screen, kept
# above the others and has no decorations.
road_window_checks() {
    local x y width height props screen_w screen_h
    read -r x y width height <<<"$(road_geometry "$1")"
    [ "$width x $height" = "$2 x $3" ] || road_fail "window is $width x $height, not $2 x $3"
    IFS=x read -r screen_w screen_h <<<"${ROAD_SCREEN:-1280x1024}"
    [ "$x,$y" = "$(((screen_w - $2) / 2)),$(((screen_h - $3) / 2))" ] || road_fail "window at $x,$y is not centred"
    props=$(road_props "$1")
    grep -q '_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_ABOVE' <<<"$props" || road_fail "window is not kept above"
    # Motif hints with the decorations flag (0x2) set and no decorations.
    grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<"$props" || road_fail "window is decorated"
}

# Requests the server logged, as NDJSON lines; road_logged_times REGEX prints the times (ms) of the
# requests whose line matches.
road_logged_times() {
    grep -E -- "$1" "$ROAD_TMP/requests.ndjson" 2>/dev/null | sed -E 's/^\{"time":([0-9]+),.*/\1/' || true
}
ROAD_LIVE_REQUEST='"method":"GET","target":"/[^"]*/json\?since=[0-9]+"'
road_live_streams_are() {
    local seen
    seen=$(road_logged_times "$ROAD_LIVE_REQUEST" | grep -c . || true)
    ROAD_SAW="$seen live stream request(s)"
    [ "$seen" -ge "$1" ]
}
