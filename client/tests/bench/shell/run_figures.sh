#!/usr/bin/env bash
# Prints the shell's figures: start to tray registered, idle private memory against a bare WebKit program,
# and the window figures. Usage: run_figures.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../e2e/run_under_display.sh
exec "$runner" bash -c '
set -euo pipefail
build=$1
work=$(mktemp -d); export HOME=$work
private_kib() { awk "/^Private_Dirty:/ {print \$2}" /proc/$1/smaps_rollup; }

"$build/client/tests/e2e/sni_watcher" >"$work/registered" &
watcher=$!
sleep 0.5
start=$(date +%s%N)
"$build/client/src/vorn-client" 2>/dev/null &
client=$!
until grep -q "StatusNotifierItem-$client-" "$work/registered" 2>/dev/null; do sleep 0.005; done
echo "start_to_tray_registered_ms=$(( ($(date +%s%N) - start) / 1000000 ))"

"$build/client/tests/bench/shell/shell_bare_web_context" &
bare=$!
sleep 5
c=$(private_kib $client); b=$(private_kib $bare)
echo "idle_private_dirty_kib client=$c bare_web_context=$b difference=$((c - b))"
kill $client $bare $watcher
"$build/client/tests/bench/shell/shell_window_figures"
rm -rf "$work"
' _ "$build"
