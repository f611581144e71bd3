#include "core/dispatch.hpp"

#include <optional>

#include "core/server_event.hpp"
#include "core/windows.hpp"
#include "model/crypto.hpp"
#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {

std::optional<UnwrappedMessage> event_message(std::string_view line, const VornConfig& config) {
    auto event = json::parse_value(line);
    if (!event) return std::nullopt;
    const json::Value* message = event->find("message");
    if (!message || !message->is_string()) return std::nullopt;
    return unwrap_message(message->as_string(), config);
}

void dispatch_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                   std::string_view line, const ChimeStarter& chime) {
    if (auto message = event_message(line, config)) {
        handle_message(app, memory, config, message->text, message->was_encrypted, chime);
    }
}

void handle_message(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                    std::string_view text, bool was_encrypted, const ChimeStarter& chime) {
    if (auto question = read_kind(parse_question_message, text, "question")) {
        print_line("Received question: " + question->messageId);
        memory.dialogs.show(*question, was_encrypted, config.soundEnabled ? chime : ChimeStarter{});
    } else if (auto answer = read_kind(parse_answer_message, text, "answer")) {
        print_line("Received answer for question " + answer->questionId + ": from " + answer->respondedFrom);
        memory.dialogs.answer(*answer);
    } else if (auto notification = read_kind(parse_notification_message, text, "notification")) {
        print_line("Received notification: " + notification->messageId);
        // A replay brings back what this run has seen dismissed: showing it again would take the focus
        // from whatever the person is doing, only for its replayed dismissal to take it away again.
        if (memory.dismissed.contains(notification->messageId)) {
            print_line("Not showing notification " + notification->messageId + " again: it was dismissed");
            return;
        }
        if (config.soundEnabled) chime();
        show_notification(app, build_notification_payload(*notification, was_encrypted));
    } else if (auto dismissal = read_kind(parse_dismiss_notification_message, text, "dismiss_notification")) {
        print_line("Received dismiss for notification " + dismissal->notificationId + ": from " +
                   dismissal->dismissedFrom);
        memory.dismissed.remember(dismissal->notificationId);
        remove_notification(app, dismissal->notificationId);
    }
}

std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted) {
    json::Value value = build_notification_value(notification);
    value.as_object().insert_or_assign("_wasEncrypted", json::Value(was_encrypted));
    return json::write_value(value);
}

}  // namespace vorn
