#!/usr/bin/env bash
# "Quit" chosen in the tray menu, over the menu's D-Bus interface as a tray host sends it, while two
# dialogs are open: the program ends at once with exit code 0.
source "$(dirname "$0")/lib.sh"
road_begin tray_quit "$@"
road_start_one_client
pid=$(road_client_pid a)

road_publish "$(road_question "$(road_uuid)" "First of two?")"
road_publish "$(road_question "$(road_uuid)" "Second of two?")"
road_wait_windows a VORN 2
# They stand one over the other, so the whole screen is what there is to see.
road_wait_painted root two-dialogs

bus_call() { timeout 5 gdbus call --session "$@"; }
item=$(bus_call --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "org\.kde\.StatusNotifierItem-$pid-[0-9]*" | head -n 1)
[ -n "$item" ] || road_fail "no StatusNotifierItem of the client on the session bus"
menu=$(bus_call --dest "$item" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | sed -E "s/.*objectpath '([^']*)'.*/\\1/")
layout=$(bus_call --dest "$item" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
quit=$(grep -oE "\\(([0-9]+), \\{[^}]*'label': <'Quit'>" <<<"$layout" | grep -oE '^\(([0-9]+)' | tr -d '(')
[ -n "$quit" ] || road_fail "no Quit item in the menu layout: $layout"

quit_at=$(road_now_ms)
# The program answers the click before it ends.
reply=$(bus_call --dest "$item" --object-path "$menu" --method com.canonical.dbusmenu.Event \
    "$quit" "'clicked'" '<int32 0>' 0 2>&1) || road_fail "the click event was not answered: $reply"
road_reap "$pid" "$ROAD_WAIT" || road_fail "the client still runs ${ROAD_WAIT} s after Quit"
ended=$(($(road_now_ms) - quit_at))
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || road_fail "the client ended with exit code $status"
road_window_count_is a VORN 0 || road_fail "dialogs outlived the client"
road_note "ended with code 0 about ${ended} ms after Quit"
