#!/usr/bin/env bash
# Cache replay at start: a question still waiting in the server's cache opens; one already answered
# there does not, nor does a cached notification.
source "$(dirname "$0")/lib.sh"
road_begin cache_replay "$@"
road_start_x
road_start_pulse
road_start_server
road_make_home a desk-a

answered=$(road_uuid)
pending=$(road_uuid)
road_publish "$(road_question "$answered" "Answered already?")"
road_publish "$(road_question "$pending" "Still waiting?")"
road_publish "{\"type\":\"answer\",\"messageId\":\"$(road_uuid)\",\"questionId\":\"$answered\",\"timestamp\":$(road_now_ms),\"respondedFrom\":\"phone-c\",\"selectedValues\":[\"red\"],\"skipped\":false}"
road_publish "$(road_notification "$(road_uuid)" "Old news" "Published before the start.")"
# The live stream asks for what came since the client's start second; starting in a later second keeps
# these four out of it, so only the cache can bring them.
sleep 1.2

road_start_client a
road_wait_line a "^Found 1 answered questions in cache\$"
road_wait_line a "^Showing pending question from cache: $pending\$"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_wait_painted "$window" pending
# Give a wrongly replayed question or notification the time to show itself.
sleep 2
road_window_count_is a VORN 1 || road_fail "more than the pending question opened"
road_window_count_is a Notifications 0 || road_fail "a cached notification was shown"
! road_has_line a "${answered}" || road_fail "the answered question was replayed"
[ "$(road_count_lines a '^Dialog window created: ')" -eq 1 ] || road_fail "more than one dialog was created"
road_has_line a "^Dialog window created: dialog-${pending:0:8}\$" || road_fail "the pending question's dialog is not the one open"
road_note "only the pending question reopened"
