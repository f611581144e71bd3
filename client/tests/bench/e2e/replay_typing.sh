#!/usr/bin/env bash
# What a reconnection's replay of notifications does to a person typing into a dialog, and which publications
# with a messageId seen dismissed are shown, for one build or several side by side (not a test; nothing here
# passes or fails on a figure). Runs under the road harness (private X server, session bus, PulseAudio, test
# server; loopback only). With several builds the runs rotate between them, each round starting one later.
#
# PARTS (default "again typing"):
#   again   one client: 6 times a notification, its dismissal from another device, the same messageId
#           published anew; then 6 times a dismissal of a messageId not yet published, and its notification.
#           Taken: how many of each 6 were shown (no "Not showing notification … again" line).
#   typing  for each CASE, a client gets the case's notifications, then a question with a text field whose
#           field is clicked; the server drops the stream, and while the reconnection five seconds later
#           replays it all, 131 characters are typed with real key events (TYPE_DELAY ms apart) wherever the
#           focus is. Taken: how many characters the published answer holds, whether any other window had the
#           focus while typing (sampled every 50 ms), and how many notifications windows the replay built.
#           CASES, "kind:N" (default "dismissed:1 listed:1 listed:20 mixed:200 flood:1"):
#             dismissed:N  N notifications dismissed on another device; the emptied list closed its window
#             listed:N     N notifications still listed in the open window (moved aside of the dialog)
#             mixed:N      N messages: notifications, and dismissals of two of every three of them (N/5 groups)
#             flood:N      as dismissed:N, then 1,100 dismissals of made-up ids of 1,000 bytes (FLOOD, FLOOD_BYTES)
# Usage: replay_typing.sh BUILD_DIR [MORE_BUILD_DIRS...]      RUNS=2 (per build and case)  TYPE_DELAY=100
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] || { echo "usage: replay_typing.sh BUILD_DIR [MORE_BUILD_DIRS...]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-replay-typing} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin replay-typing "$@"
source "$here/figures_lib.sh"
RUNS=${RUNS:-2}
PARTS=${PARTS:-again typing}
CASES=${CASES:-dismissed:1 listed:1 listed:20 mixed:200 flood:1}
TYPE_DELAY=${TYPE_DELAY:-100}
FLOOD=${FLOOD:-1100}
FLOOD_BYTES=${FLOOD_BYTES:-1000}
text="Ship the release on Friday once the migration has run on staging and the backups were checked twice by the on call person today ok!"
[ "${#text}" -eq 131 ] || road_fail "the typed text is ${#text} characters, not 131"

road_start_x
road_start_wm
road_start_pulse
road_start_server
TOPIC_PREFIX=typing

# Publishes, in order and over one connection each, the message texts read one a line from standard input.
publish_lines() {
    python3 -c '
import http.client, sys, urllib.parse
url = urllib.parse.urlparse(sys.argv[1])
for text in sys.stdin:
    connection = http.client.HTTPConnection(url.hostname, url.port)
    connection.request("POST", url.path, text.strip().encode(), {"Content-Type": "application/json"})
    assert connection.getresponse().status == 200
    connection.close()
' "$ROAD_URL/$ROAD_TOPIC" || road_fail "publishing failed"
}
# Waits until the client's log holds at least $2 lines matching $1.
lines_at_least() { ROAD_SAW="$(road_count_lines "$cid" "$1") line(s) matching $1"; [ "$(road_count_lines "$cid" "$1")" -ge "$2" ]; }
shown_again() { ! road_has_line "$cid" "^Not showing notification $1 again"; }

# One run of build $1: appends "again-shown before-shown" to results_again_<build>.
part_again() {
    local b=$1 i id again=0 before=0
    client_up "$b"
    for ((i = 0; i < 6; i++)); do
        id=$(road_uuid)
        road_publish "$(road_notification "$id" "Deploy $i" "running")"
        road_until "$ROAD_WAIT" "the notification" lines_at_least "^Received notification: $id\$" 1
        road_publish "$(road_dismissal "$id")"
        road_until "$ROAD_WAIT" "its dismissal" lines_at_least "^Received dismiss for notification $id: " 1
        road_publish "$(road_notification "$id" "Deploy $i" "FAILED: see log")"
        road_until "$ROAD_WAIT" "the notification again" lines_at_least "^Received notification: $id\$" 2
        sleep 0.3
        shown_again "$id" && again=$((again + 1))
    done
    for ((i = 0; i < 6; i++)); do
        id=$(road_uuid)
        road_publish "$(road_dismissal "$id")"
        road_until "$ROAD_WAIT" "the dismissal" lines_at_least "^Received dismiss for notification $id: " 1
        road_publish "$(road_notification "$id" "Early $i" "dismissed before it came")"
        road_until "$ROAD_WAIT" "the notification" lines_at_least "^Received notification: $id\$" 1
        sleep 0.3
        shown_again "$id" && before=$((before + 1))
    done
    eval "results_again_${b}+=(\"$again/6 $before/6\")"
    say "published again after its dismissal: $again of 6 shown; dismissed before it came: $before of 6 shown"
    client_down
}

# The case's notifications for client $cid: $1 kind, $2 N.
prepare_case() {
    local kind=$1 n=$2 ids=() i window
    case $kind in
    dismissed | flood)
        for ((i = 0; i < n; i++)); do ids+=("$(road_uuid)"); done
        for ((i = 0; i < n; i++)); do road_notification "${ids[i]}" "Build $i finished" "All green."; echo; done | publish_lines
        road_wait_windows "$cid" Notifications 1
        window=$(road_windows "$cid" Notifications)
        for id in "${ids[@]}"; do road_dismissal "$id"; echo; done | publish_lines
        road_wait_gone "$window"
        if [ "$kind" = flood ]; then
            python3 -c '
import json, sys, time, uuid
for i in range(int(sys.argv[1])):
    made_up = (str(i) + "-" + "x" * int(sys.argv[2]))[: int(sys.argv[2])]
    print(json.dumps({"type": "dismiss_notification", "messageId": str(uuid.uuid4()), "timestamp": int(time.time() * 1000),
                      "notificationId": made_up, "dismissedFrom": "phone-c"}))
' "$FLOOD" "$FLOOD_BYTES" | publish_lines
            road_until "$ROAD_WAIT" "the flood of dismissals" lines_at_least "^Received dismiss for notification " $((n + FLOOD))
        fi
        ;;
    listed)
        for ((i = 0; i < n; i++)); do road_notification "$(road_uuid)" "Build $i finished" "All green."; echo; done | publish_lines
        road_until "$ROAD_WAIT" "the notifications" lines_at_least "^Received notification: " "$n"
        ;;
    mixed)
        for ((i = 0; i < n / 5; i++)); do
            ids=("$(road_uuid)" "$(road_uuid)" "$(road_uuid)")
            for id in "${ids[@]}"; do road_notification "$id" "Step $i" "Done."; echo; done
            road_dismissal "${ids[0]}"; echo
            road_dismissal "${ids[1]}"; echo
        done | publish_lines
        road_until "$ROAD_WAIT" "the dismissals" lines_at_least "^Received dismiss for notification " $((n / 5 * 2))
        ;;
    esac
    if [ "$kind" = listed ] || [ "$kind" = mixed ]; then
        road_wait_windows "$cid" Notifications 1
        # Aside of the dialog, so that a click on the dialog reaches it.
        timeout 5 xdotool windowmove "$(road_windows "$cid" Notifications)" 872 0
    fi
}

# Which window has the focus, every 50 ms until the file $2 exists: any other than window $1 goes to $3.
focus_watch() {
    local active
    while [ ! -e "$2" ]; do
        active=$(timeout 5 xdotool getactivewindow 2>/dev/null) && [ "$active" != "$1" ] && echo "$active" >>"$3"
        sleep 0.05
    done
}

# One run of build $1 with the case $2 ("kind:N"): appends "reached/131 focus-taken windows" to results_<build>_<case>.
part_typing() {
    local b=$1 kind=${2%%:*} n=${2##*:} i window answer reached created before log qid focus full stop watcher
    client_up "$b"
    log=$ROAD_TMP/client-$cid.log
    prepare_case "$kind" "$n"

    qid=$(road_uuid)
    road_publish "$(road_notes_question "$qid")"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    timeout 5 xdotool windowmove "$window" 0 128
    road_click_box "$window" "open-$run_no" 2 >/dev/null

    before=$(grep -c '^Notifications window created' "$log" || true)
    road_drop_stream "$cid"
    sleep 2.5
    focus=$ROAD_TMP/focus-$run_no stop=$ROAD_TMP/typed-$run_no
    : >"$focus"
    focus_watch "$window" "$stop" "$focus" &
    watcher=$!
    timeout 120 xdotool type --delay "$TYPE_DELAY" "$text"
    sleep 1
    touch "$stop"
    wait "$watcher"
    created=$(($(grep -c '^Notifications window created' "$log" || true) - before))
    road_press_primary "$window" "typed-$run_no"
    reached=0 full=no
    for ((i = 0; i < 50; i++)); do
        if answer=$(road_find_message "m.type === 'answer' && m.questionId === '$qid'"); then
            reached=$(python3 -c 'import json, sys; print(len(json.loads(sys.argv[1]).get("otherText") or ""))' "$answer")
            road_find_message "m.type === 'answer' && m.questionId === '$qid' && m.otherText === '$text'" >/dev/null && full=yes
            break
        fi
        sleep 0.1
    done
    [ -s "$focus" ] && focus=taken || focus=kept
    eval "results_${b}_${kind}_$n+=(\"$reached/131 $focus $created\")"
    say "$kind $n: $reached of 131 characters reached the dialog; the answer holds all of them: $full; focus $focus; notifications windows built by the replay: $created"
    client_down
}

for part in $PARTS; do
    case $part in
    again)
        for ((b = 0; b < ${#builds[@]}; b++)); do eval "results_again_${b}=()"; done
        for ((round = 1; round <= RUNS; round++)); do alternate again "$round"; done
        ;;
    typing)
        for c in $CASES; do
            for ((b = 0; b < ${#builds[@]}; b++)); do eval "results_${b}_${c%%:*}_${c##*:}=()"; done
            for ((round = 1; round <= RUNS; round++)); do alternate typing "$round" "$c"; done
        done
        ;;
    esac
done
for part in $PARTS; do
    for ((b = 0; b < ${#builds[@]}; b++)); do
        case $part in
        again) r="results_again_${b}[@]"; echo "[$(label "$b")] shown of 6, published again after its dismissal / dismissed before it came, per run: ${!r}" ;;
        typing)
            for c in $CASES; do
                r="results_${b}_${c%%:*}_${c##*:}[@]"
                echo "[$(label "$b")] $c while typing 131 characters: reached, focus, windows per run: ${!r}"
            done
            ;;
        esac
    done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
