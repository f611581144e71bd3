#!/usr/bin/env bash
# What goes out when an encrypted question is answered after its key has left the configuration, for one
# build or two side by side (not a test; nothing here passes or fails on a figure). Each case: the program
# starts with the key, an encrypted question opens, the configuration file is rewritten (key taken out,
# emptied, or made invalid), and the person picks an option and presses Submit. Taken: what the topic
# holds afterwards (plain text, an envelope, or nothing new) and whether the dialog is still open.
# Runs under the road harness (private X server, session bus, PulseAudio, test server; loopback only).
# Usage: reply_key.sh BUILD_DIR [SECOND_BUILD_DIR]
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: reply_key.sh BUILD_DIR [SECOND_BUILD_DIR]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)") || exit 2; done
export VORN_CLIENT=${builds[0]}/client/src/vorn-client NTFY_TEST_SERVER=${builds[-1]}/tests/ntfy-server/ntfy-test-server
export ROAD_OUT=${ROAD_OUT:-${builds[0]}/e2e-reply-key} ROAD_LIMIT=${ROAD_LIMIT:-1800} ROAD_SOUND=false
source "$root/client/tests/e2e/road/lib.sh"
road_begin reply-key "$@"
source "$here/figures_lib.sh"
key=7f3c9a61d2e84b05a6c1f0e9d8b7a6953c2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a

road_start_x
road_start_pulse
road_start_server
TOPIC_PREFIX=reply-key

# One case of build $1: $2 is what stands for the key in the rewritten file ("" leaves the key out).
part_case() {
    local b=$1 replacement=$2 what=$3 id window count published open
    build=$b
    run_no=$((run_no + 1))
    cid=r$run_no
    ROAD_TOPIC=$TOPIC_PREFIX-$run_no
    road_make_home "$cid" "desk-$cid" "$key"
    VORN_CLIENT=${builds[$b]}/client/src/vorn-client road_start_client "$cid"
    cpid=$(road_client_pid "$cid")
    id=$(road_uuid)
    road_publish "$(road_question "$id" | road_tool seal "$key")"
    road_wait_windows "$cid" VORN 1
    window=$(road_windows "$cid" VORN)
    printf '{"topicId":"%s","ntfyUrl":"%s","deviceName":"desk-%s","soundEnabled":false%s}\n' \
        "$ROAD_TOPIC" "$ROAD_URL" "$cid" "$replacement" >"$ROAD_TMP/home-$cid/.vorn/config.json"
    count=$(road_message_count)
    road_answer_question "$window" "case-$run_no" 2
    sleep 3
    road_shot "$window" "case-$run_no-after" || true
    if [ "$(road_message_count)" -eq "$count" ]; then
        published="nothing"
    elif road_find_message "m.type === 'answer' && m.questionId === '$id'" >/dev/null; then
        published="the answer in plain text"
    else
        published="an envelope"
    fi
    road_window_count_is "$cid" VORN 1 && open="still open" || open="closed"
    say "key $what: published $published; dialog $open"
    client_down
}

for ((b = 0; b < ${#builds[@]}; b++)); do
    [ -z "${ONLY:-}" ] || { part_case "$b" "$ONLY" "$ONLY"; continue; }
    part_case "$b" "" "taken out"
    part_case "$b" ',"encryptionKey":""' "emptied"
    part_case "$b" ",\"encryptionKey\":\"${key:1}\"" "made invalid (63 digits)"
    part_case "$b" ',"encryptionKey":null' "set to null"
done
