#!/usr/bin/env bash
# Runs a command inside a private session bus and a private X server (dbus-run-session + Xvfb), with a
# throwaway HOME and runtime folder. Xvfb picks its own free display number (-displayfd), so suites running
# side by side never share or take over a display; the web views' caches and the session's helpers (such as
# the accessibility bus, which the bus daemon starts with its own environment) stay with this run.
# Usage: run_under_display.sh <command> [args...]
set -euo pipefail
if [ -z "${VORN_INSIDE_SESSION:-}" ]; then
  export VORN_INSIDE_SESSION=1
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export VORN_DISPLAY_WORK=$work HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
  mkdir "$HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # A text caret that does not blink: two screenshots in a row of a focused field then match.
  mkdir -p "$HOME/.config/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink=false\n' >"$HOME/.config/gtk-3.0/settings.ini"
  dbus-run-session -- "$0" "$@" 2> >(grep -v '^dbus-daemon\[' >&2)
  exit
fi
work=$VORN_DISPLAY_WORK
mkfifo "$work/displayfd"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
limit=$((60 * ${VORN_WAIT_SCALE:-1}))
read -r -t "$limit" number <"$work/displayfd" || { echo "Xvfb gave no display number in ${limit}s" >&2; exit 1; }
export DISPLAY=":$number"
# The private session has no accessibility bus; starting one under load can time out and add noise.
export NO_AT_BRIDGE=1
"$@"
