#!/usr/bin/env bash
# The Dismiss button of an encrypted notification clicked while its card leaves, on the real program, for one
# build or two side by side (not a test; nothing here passes or fails on a figure). For each delay of DELAYS
# (s), on a client with the key: a sealed notification is listed alone, another device's sealed dismissal of it
# is published, and the card's Dismiss button is clicked that long after; the figure is how many dismissals this
# device published, and how many of them in plain text.
# Usage: dismiss_figures.sh BUILD_DIR [SECOND_BUILD_DIR]
#   DELAYS="0.02 0.04 ... 0.25"  ROUNDS=2 (each delay once per round)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: dismiss_figures.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[0]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-/tmp/dismiss-figures} ROAD_LIMIT=${ROAD_LIMIT:-7200} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin dismiss_figures "$@"
source "$here/figures_lib.sh"
DELAYS=${DELAYS:-0.02 0.04 0.06 0.08 0.10 0.12 0.14 0.16 0.18 0.20 0.22 0.25}
ROUNDS=${ROUNDS:-2}
KEY=7f3c9a61d2e84b05a6c1f0e9d8b7a6953c2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a
TOPIC_PREFIX=dismiss
# Every client of these figures has the key.
CLIENT_KEY=$KEY

road_start_x
road_start_pulse
road_start_server

# Dismissals of notification $1 this device ($2) published: with the key (all) or without (those in plain text).
published() { road_find_message "m && m.type === 'dismiss_notification' && m.notificationId === '$1' && m.dismissedFrom === '$2'" "${3:-}" >/dev/null; }

part_trials() {
    local delay id list top bottom left right at sent=0 plain=0
    client_up "$1"
    for delay in $DELAYS; do
        id=$(road_uuid)
        road_publish "$(road_notification "$id" "Sealed" "A **sealed** notification." | road_tool seal "$KEY")"
        road_wait_windows "$cid" Notifications 1
        list=$(road_windows "$cid" Notifications)
        road_wait_painted "$list" "dismiss-$run_no"
        read -r top bottom left right <<<"$(road_tool boxes "$ROAD_OUT/dismiss-$run_no.png" | head -n 1)"
        at=$(road_tool inner "$ROAD_OUT/dismiss-$run_no.png" "$top" "$bottom" "$left" "$right") || road_fail "no Dismiss button"
        road_publish "$(printf '{"type":"dismiss_notification","messageId":"%s","timestamp":%s,"notificationId":"%s","dismissedFrom":"phone-c"}' \
            "$(road_uuid)" "$(road_now_ms)" "$id" | road_tool seal "$KEY")"
        road_wait_line "$cid" "^Received dismiss for notification $id"
        sleep "$delay"
        road_click "$list" $at
        sleep 1
        if published "$id" "desk-$cid" "$KEY"; then
            sent=$((sent + 1))
            published "$id" "desk-$cid" && plain=$((plain + 1))
        fi
        # The list closes once empty: the next notification opens it again.
        road_within 10 road_window_gone "$list"
    done
    say "Dismiss clicked $(echo "$DELAYS" | wc -w) times 0.02-0.25 s after another device's dismissal: $sent dismissal(s) published, $plain in plain text"
    client_down
}

for ((round = 1; round <= ROUNDS; round++)); do alternate trials "$round"; done
