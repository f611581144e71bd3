#!/usr/bin/env bash
# Notifications: the first opens the list window, the second lands on top, Dismiss publishes the
# dismissal, another device's dismissal removes its card, and the emptied window closes itself.
source "$(dirname "$0")/lib.sh"
road_begin notifications "$@"
road_start_one_client

first=$(road_uuid)
second=$(road_uuid)
road_publish "$(road_notification "$first" "Build finished" "All **42** tests passed.")"
road_wait_windows a Notifications 1
window=$(road_windows a Notifications)
road_window_checks "$window" 400 500
road_wait_painted "$window" one-card
road_until "$ROAD_WAIT" "one card" road_box_count_is "$window" one-card 1

road_publish "$(road_notification "$second" "Deploy waiting" "Staging is ready.")"
road_until "$ROAD_WAIT" "two cards" road_box_count_is "$window" two-cards 2
road_window_count_is a Notifications 1 || road_fail "a second notifications window opened"

# Dismiss on the top card: the dismissal names the second notification, so the newest was on top.
read -r top bottom left right <<<"$(road_tool boxes "$ROAD_OUT/two-cards.png" | head -n 1)"
at=$(road_tool inner "$ROAD_OUT/two-cards.png" "$top" "$bottom" "$left" "$right") ||
    road_fail "no Dismiss button on the top card"
road_click "$window" $at
road_wait_message "m.type === 'dismiss_notification' && m.notificationId === '$second' &&
                   m.dismissedFrom === 'desk-a'" >/dev/null
road_until "$ROAD_WAIT" "the dismissed card to leave" road_box_count_is "$window" after-dismiss 1

# Another device dismisses the first one: its card goes, and the empty list closes the window.
road_publish "{\"type\":\"dismiss_notification\",\"messageId\":\"$(road_uuid)\",\"timestamp\":$(road_now_ms),\"notificationId\":\"$first\",\"dismissedFrom\":\"phone-c\"}"
road_wait_line a "^Received dismiss for notification $first: from phone-c\$"
road_wait_gone "$window"
road_note "two cards, newest on top, dismissed here and elsewhere, window closed"
