#!/usr/bin/env bash
# Runs a command inside a private session bus and a private X server (dbus-run-session + Xvfb). Xvfb picks
# its own free display number (-displayfd), so suites running side by side never share or take over a
# display. Usage: run_under_display.sh <command> [args...]
set -euo pipefail
if [ -z "${VORN_INSIDE_SESSION:-}" ]; then
  export VORN_INSIDE_SESSION=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v '^dbus-daemon\[' >&2)
fi
work=$(mktemp -d)
mkfifo "$work/displayfd"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r -t 20 number <"$work/displayfd" || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$number"
# The private session has no accessibility bus; starting one under load can time out and add noise.
export NO_AT_BRIDGE=1
"$@"
