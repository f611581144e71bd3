# Weston, the reference Wayland compositor, for the road scenarios of a Wayland session: sourced after
# lib.sh. It runs headless (no screen, no GPU) with its software renderer, so that it draws its output and a
# screenshot of it can be taken; its log holds the protocol requests of its clients.

# road_start_weston: starts weston on the socket "wayland-road" in the run's own runtime folder (the one the
# sound server also uses) and exports WAYLAND_DISPLAY, as a Wayland session does.
road_start_weston() {
    local width height
    export XDG_RUNTIME_DIR=$ROAD_TMP/xdg
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    IFS=x read -r width height <<<"${ROAD_SCREEN:-1280x1024}"
    # --debug offers the screenshot protocol; --idle-time=0 keeps the shell from locking an idle screen.
    weston --backend=headless-backend.so --use-pixman --width="$width" --height="$height" --socket=wayland-road \
        --idle-time=0 --no-config --debug --log="$ROAD_TMP/weston.log" --logger-scopes=log,proto \
        >"$ROAD_TMP/weston-out.log" 2>&1 &
    ROAD_PIDS+=("$!")
    road_until "$ROAD_WAIT" "weston to run its shell" road_weston_ready
    export WAYLAND_DISPLAY=wayland-road
}
# Ready once the desktop shell's own client has bound the shell interface: weston then serves clients.
road_weston_ready() {
    ROAD_SAW="last line of weston.log: $(tail -n 1 "$ROAD_TMP/weston.log" 2>/dev/null | cut -c1-200)"
    [ -S "$XDG_RUNTIME_DIR/wayland-road" ] && grep -q 'weston_desktop_shell@[0-9]*\.desktop_ready' "$ROAD_TMP/weston.log"
}

# road_weston_titles TITLE: how many toplevel surfaces the compositor's clients have titled TITLE so far.
road_weston_titles() {
    grep -c "xdg_toplevel@[0-9]*\.set_title(\"$1\")" "$ROAD_TMP/weston.log" || true
}
road_weston_has_title() {
    local seen
    seen=$(road_weston_titles "$1")
    ROAD_SAW="$seen Wayland toplevel(s) titled '$1'"
    [ "$seen" -ge 1 ]
}

# road_weston_shot NAME: keeps a screenshot of weston's whole output as NAME.png in ROAD_OUT.
road_weston_shot() {
    local dir=$ROAD_TMP/weston-shots
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && timeout 10 weston-screenshooter) >"$ROAD_TMP/screenshooter.log" 2>&1 || {
        ROAD_SAW="weston-screenshooter failed: $(tail -n 1 "$ROAD_TMP/screenshooter.log")"
        return 1
    }
    mv "$dir"/*.png "$ROAD_OUT/$1.png" 2>/dev/null || { ROAD_SAW="weston-screenshooter wrote no picture"; return 1; }
}
