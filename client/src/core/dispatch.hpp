// What the client does with each message on the topic.
#pragma once

#include <string>
#include <string_view>

#include "core/chime.hpp"
#include "core/delivered.hpp"
#include "core/question_dialogs.hpp"
#include "core/server_event.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

// What the subscription task keeps from one message to the next.
struct SubscriptionMemory {
    // `dialog_show_wait`: see QuestionDialogs (tests on a shell whose pages never show give none).
    explicit SubscriptionMemory(shell::App& app,
                                std::chrono::milliseconds dialog_show_wait = max_dialog_show_wait)
        : dialogs(app, max_open_dialogs, max_pending_question_bytes, dialog_show_wait) {}
    QuestionDialogs dialogs;
    // The notification publications delivered, and which a dismissal has named since (this device's own
    // dismissals come back over the stream), so that a replay after a reconnection shows nothing twice and
    // nothing dismissed; and the notifications window's instances, to know where each one went.
    DeliveredNotifications delivered;
    NotificationsWindowCount notifications_window;
};

// One trimmed, non-empty line of the live stream: a server event whose string member "message" is a
// message text (plain or an envelope). Anything else is skipped without a word.
void dispatch_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                   std::string_view line, const ChimeStarter& chime = start_chime);

// Reads the text as the first of question, answer, notification, dismissal that both reads and matches its
// `type`, and starts that kind's action. A text of no kind is ignored. With the server's `stamp` of the
// event, a notification that arrives again is known as the publication delivered before, and a dismissal
// names only what preceded it; without one, each is handled as though it were new, and nothing is kept.
void handle_message(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                    std::string_view text, bool was_encrypted, const ChimeStarter& chime = start_chime,
                    const EventStamp* stamp = nullptr);

// The notification JSON with `_wasEncrypted` added, members in key order.
std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted);

}  // namespace vorn
