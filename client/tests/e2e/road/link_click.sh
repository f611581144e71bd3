#!/usr/bin/env bash
# A link in a message without target "_blank" is clicked in the real program, as a person would: nothing
# connects to its host (a socket listening on 127.0.0.1 stands for it), and the page stays where it was.
source "$(dirname "$0")/lib.sh"
road_begin link_click "$@"
road_start_one_client

# The link's host: a socket on 127.0.0.1 that writes one line for each connection it accepts.
hits=$ROAD_TMP/hits
: >"$hits"
python3 - "$ROAD_TMP/link-port" "$hits" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
while True:
    c, _ = s.accept()
    with open(sys.argv[2], "a") as f:
        f.write("connected\n")
    c.close()
PY
ROAD_PIDS+=("$!")
road_until "$ROAD_WAIT" "the link's host to listen" test -s "$ROAD_TMP/link-port"
host=http://127.0.0.1:$(cat "$ROAD_TMP/link-port")
# The listener counts a connection when one comes.
curl -sS --max-time 5 "$host/probe" >/dev/null 2>&1 || true
road_until 10 "the listener to count the probe" grep -q connected "$hits"
: >"$hits"

# Lines of long links fill the question's text, so a click anywhere in it lands on one.
links=""
for n in $(seq 1 14); do links+="[$(printf 'W%.0s' $(seq 1 60))]($host/link-$n)  \\n"; done
id=$(road_uuid)
road_publish "$(road_question "$id" "$links")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_wait_painted "$window" links-open

links_here() { ROAD_SAW="$(road_tool accent "$ROAD_OUT/links-open.png" $(($1 - 20)) $(($2 - 5)) $(($1 + 20)) $(($2 + 5))) link pixel(s) at $1,$2"; [ "${ROAD_SAW%% *}" -gt 0 ]; }
# Each way a person's pointer or keyboard activates a link, on a different line of links. A connection
# comes within a moment of the click; each is given 2 s.
connected=()
try() {
    local what=$1 x=$2 y=$3
    shift 3
    links_here "$x" "$y" || road_fail "no link under $what's point: $ROAD_SAW"
    : >"$hits"
    timeout 5 xdotool mousemove --window "$window" "$x" "$y" sleep 0.05 "$@"
    sleep $((2 * ROAD_SCALE))
    local n
    n=$(grep -c connected "$hits" || true)
    road_note "$what: $n connection(s) to the link's host"
    [ "$n" = 0 ] || connected+=("$what")
    [ "$(road_windows a VORN)" = "$window" ] || road_fail "the dialog went away after $what"
}
try "a click" 300 120 click 1
try "Enter on the clicked link" 300 120 key Return
try "a middle click" 300 210 click 2
try "a click with Ctrl held" 300 300 keydown ctrl click 1 keyup ctrl
[ "${#connected[@]}" = 0 ] || road_fail "the link's host was reached after: ${connected[*]}"
road_shot "$window" links-after
