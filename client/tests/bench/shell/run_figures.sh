#!/usr/bin/env bash
# Prints the shell's figures: start to tray registered, idle private memory against a bare WebKit program,
# and the window figures. Usage: run_figures.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
if [ -z "${VORN_FIGURES_INSIDE:-}" ]; then
  export VORN_FIGURES_INSIDE=1
  exec "$(dirname "$0")/../../e2e/run_under_display.sh" bash "$0" "$build"
fi

work=$(mktemp -d)
export HOME=$work
pids=()
stop_started() { ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true; pids=(); }
trap 'stop_started; rm -rf "$work"' EXIT
private_kib() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }
# Polls a command every 5 ms until it succeeds; gives up after 10 s.
within_10s() {
  local deadline=$((SECONDS + 10))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || { echo "run_figures: timed out waiting for $*" >&2; exit 1; }
    sleep 0.005
  done
}
watcher_on_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true
}
registered() { grep -q "StatusNotifierItem-$client-" "$work/registered" 2>/dev/null; }

"$build/client/tests/e2e/sni_watcher" >"$work/registered" &
pids+=($!)
within_10s watcher_on_bus
start=$(date +%s%N)
"$build/client/src/vorn-client" 2>/dev/null &
client=$!
pids+=("$client")
within_10s registered
echo "start_to_tray_registered_ms=$((($(date +%s%N) - start) / 1000000))"

"$build/client/tests/bench/shell/shell_bare_web_context" &
bare=$!
pids+=("$bare")
sleep 5 # both idle
c=$(private_kib "$client")
b=$(private_kib "$bare")
echo "idle_private_dirty_kib client=$c bare_web_context=$b difference=$((c - b))"
stop_started
"$build/client/tests/bench/shell/shell_window_figures"
