#!/usr/bin/env bash
# The real program in a fresh session without a configuration file: it keeps running with its one config
# line, shows no window, puts its tray item on the bus (registering with a watcher that appears later), and
# ends with code 0 from the menu's "Quit" only. Usage (inside run_under_display.sh):
#   tray_quit_test.sh <vorn-client> <sni_watcher>
set -uo pipefail
client=$1
watcher_bin=$2
work=$(mktemp -d)
trap 'kill $pid $watcher 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "the client had ended with status $?" >&2; }
  echo "client's standard error:" >&2; cat "$work/stderr" >&2
  exit 1
}

export HOME=$work/home
mkdir -p "$HOME"
# Bounded but generous waits: wait_until LIMIT COMMAND... polls COMMAND until it succeeds or LIMIT seconds
# (times VORN_WAIT_SCALE) pass.
wait_until() {
  local deadline=$((SECONDS + $1 * ${VORN_WAIT_SCALE:-1}))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
item_answers() { call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; }
client_ended() { ! kill -0 "$pid" 2>/dev/null; }
"$client" 2>"$work/stderr" &
pid=$!
watcher=""
item=org.kde.StatusNotifierItem-$pid-1

call() { gdbus call --session --dest "$item" "$@"; }
wait_until 60 item_answers || fail "the tray item did not answer on the bus"
kill -0 $pid 2>/dev/null || fail "the client ended at start-up: $(cat "$work/stderr")"

# The item registers with a watcher that appears after it.
"$watcher_bin" >"$work/registered" &
watcher=$!
wait_until 60 grep -qx "$item" "$work/registered" ||
  fail "the item did not register with the watcher: $(cat "$work/registered")"

raw=$(call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.GetAll \
  org.kde.StatusNotifierItem)
# A watcher that comes back later gets the item registered again.
kill $watcher; wait $watcher 2>/dev/null
"$watcher_bin" >"$work/registered-again" &
watcher=$!
wait_until 60 grep -qx "$item" "$work/registered-again" ||
  fail "the item did not register with the second watcher: $(cat "$work/registered-again")"

props=$(sed 's/0x[0-9a-f][0-9a-f], //g' <<<"$raw")
# Hosts keep per-item settings under the Id, so it is the application's identifier, the same every launch;
# only the bus name carries the process.
item_id() {
  call --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Id |
    grep -oP "^\(<'\K[^']*"
}
first_id=$(item_id)
[ "$first_id" = "com.vorn.client" ] || fail "Id is '$first_id', not the application's identifier (pid $pid)"
grep -qF "'ToolTip': <('', @a(iiay) [], 'VORN - Quorvane', '')>" <<<"$props" || fail "tooltip: $props"
grep -qF "'ItemIsMenu': <true>" <<<"$props" || fail "ItemIsMenu: $props"
grep -qF "'Menu': <objectpath '/MenuBar'>" <<<"$props" || fail "Menu: $props"
grep -qF "(512, 512, [" <<<"$props" || fail "no 512 x 512 pixmap: $props"

# The 512 x 512 pixmap is ARGB in network byte order: its centre pixel lies in the V's opening (disc colour),
# its corner outside the disc (transparent).
pixel() {  # x y -> "a r g b" of the 512 x 512 pixmap
  grep -oP "\(512, 512, \[(byte )?\K[^\]]*" <<<"$raw" |
    awk -v i=$((($2 * 512 + $1) * 4 + 1)) -F', ' '{ print $i, $(i+1), $(i+2), $(i+3) }'
}
[ "$(pixel 256 256)" = "0xff 0x66 0x7e 0xea" ] || fail "centre pixel: $(pixel 256 256)"
[ "$(pixel 0 0)" = "0x00 0x00 0x00 0x00" ] || fail "corner pixel: $(pixel 0 0)"
[ "$(pixel 256 358)" = "0xff 0xff 0xff 0xff" ] || fail "letter pixel: $(pixel 256 358)"

layout=$(call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []')
item_of() {  # the dbusmenu id of the entry whose program id is $1, with its properties
  grep -oP "<\(\d+, \{[^}]*'x-vorn-id': <'$1'>[^}]*\}" <<<"$layout"
}
status=$(item_of status); sep=$(item_of sep); quit=$(item_of quit)
grep -qF "'label': <'VORN — Connected'>" <<<"$status" || fail "status item: $layout"
grep -qF "'enabled': <false>" <<<"$status" || fail "status item is enabled: $status"
grep -qF "'label': <'---'>" <<<"$sep" || fail "sep item: $layout"
grep -qF "'enabled': <false>" <<<"$sep" || fail "sep item is enabled: $sep"
grep -qF "'label': <'Quit'>" <<<"$quit" || fail "quit item: $layout"
grep -qF "'enabled'" <<<"$quit" && fail "quit item is not enabled: $quit"
order=$(grep -oP "'x-vorn-id': <'\K[a-z]+" <<<"$layout" | tr '\n' ' ')
[ "$order" = "status sep quit " ] || fail "menu order: $order"
id_of() { grep -oP '^<\(\K\d+' <<<"$1"; }

# No window at start-up.
if xdotool search --onlyvisible --name '.' >/dev/null 2>&1; then fail "a window is visible"; fi

click() { call --object-path /MenuBar --method com.canonical.dbusmenu.Event -- "$1" clicked '<"">' 0 >/dev/null 2>&1; }
click "$(id_of "$status")"
click "$(id_of "$sep")"
sleep 1
kill -0 $pid 2>/dev/null || fail "clicking a disabled item ended the client"

expected="VORN config error: Config not found at $HOME/.vorn/config.json. Run 'vorn init' to create one."
[ "$(cat "$work/stderr")" = "$expected" ] || fail "standard error was: $(cat "$work/stderr")"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "more than one line on standard error"

click "$(id_of "$quit")"
wait_until 60 client_ended || fail "Quit did not end the client"
wait $pid
code=$?
[ $code -eq 0 ] || fail "exit code $code"
# A standard error whose reader has gone: the config line cannot be written and is dropped, and the client
# keeps running until Quit.
"$client" 2> >(exec true) &
pid=$!
item=org.kde.StatusNotifierItem-$pid-1
wait_until 60 item_answers || fail "with a broken standard error the tray item did not answer on the bus"
sleep 1
kill -0 $pid 2>/dev/null || fail "the client ended when its standard error could not be written"
layout=$(call --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []') ||
  fail "with a broken standard error the tray menu did not answer"
again=$(item_id)
[ "$again" = "$first_id" ] || fail "the second launch's Id '$again' differs from the first's '$first_id'"
click "$(id_of "$(item_of quit)")"
wait_until 60 client_ended || fail "Quit did not end the client with a broken standard error"
wait $pid
code=$?
[ $code -eq 0 ] || fail "exit code $code with a broken standard error"
# Without a session bus the tray cannot be made: start-up stops before the subscription (no config line).
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus timeout $((60 * ${VORN_WAIT_SCALE:-1})) "$client" 2>"$work/stderr-nobus"
code=$?
[ $code -ne 0 ] && [ $code -ne 124 ] || fail "without a session bus the client did not stop (code $code)"
grep -q "^error while running the setup hook: no session bus for the tray icon: " "$work/stderr-nobus" ||
  fail "without a session bus: $(cat "$work/stderr-nobus")"
grep -q "VORN config error" "$work/stderr-nobus" && fail "the subscription started without a tray"
echo "PASS"
