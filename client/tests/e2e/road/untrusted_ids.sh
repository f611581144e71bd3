#!/usr/bin/env bash
# Ids as anyone on the topic may write them: one holding a NUL, a line feed and a colour sequence opens a
# dialog that shows, is answered and closes, and stays on one escaped line of the log; two ids sharing
# their first 8 bytes open two dialogs, and each answer closes only its own.
source "$(dirname "$0")/lib.sh"
road_begin untrusted_ids "$@"
road_start_one_client

# JSON escapes, written into the message as they stand.
road_publish "$(road_question 'nul\u0000\n\u001b[31m-q' "Shown despite its id?")"
road_wait_windows a VORN 1
window=$(road_windows a VORN)
road_wait_line a '^Dialog window created: dialog-nul\\x00\\n\\x1b\[3$'
road_answer_question "$window" nul 2
road_wait_message "m.type === 'answer' && m.questionId === 'nul\u0000\n\u001b[31m-q' && m.respondedFrom === 'desk-a'" >/dev/null
road_wait_gone "$window"
road_wait_line a '^Received answer for question nul\\x00\\n\\x1b\[31m-q: from desk-a$'
! grep -q $'\x1b' "$ROAD_TMP/client-a.log" || road_fail "an escape character reached standard error raw"
road_note "the id with control characters was shown, answered and closed"

answer_from_phone() {
    printf '{"type":"answer","messageId":"%s","questionId":"%s","timestamp":%s,"respondedFrom":"phone\\n%s","selectedValues":["red"],"skipped":false}' \
        "$(road_uuid)" "$1" "$(road_now_ms)" 'forged: line'
}
road_publish "$(road_question release-2024-deploy "Deploy?")"
road_publish "$(road_question release-2024-rollback "Roll back?")"
road_wait_windows a VORN 2
road_wait_line a '^Dialog window created: dialog-release--2$'
road_publish "$(answer_from_phone release-2024-rollback)"
road_wait_line a '^Received answer for question release-2024-rollback: from phone\\nforged: line$'
road_wait_windows a VORN 1
# The one left is the deploy question's: answering it there publishes an answer to that question.
road_answer_question "$(road_windows a VORN)" deploy 1
road_wait_message "m.type === 'answer' && m.questionId === 'release-2024-deploy' && m.respondedFrom === 'desk-a'" >/dev/null
road_wait_windows a VORN 0
! road_has_line a '^forged' || road_fail "a message wrote a line of its own"
road_note "both release questions opened; each answer closed its own dialog"
