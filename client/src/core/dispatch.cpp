/*
 * Reads each stream line as a server event and routes its message text by kind. Questions and
 * answers go to the dialogs, notifications go through the delivered record to the notifications
 * window, and dismissals go to both the record and the window. The event's stamp decides whether
 * the record is consulted at all.
 */
#include "core/dispatch.hpp"

#include <optional>

#include "core/server_event.hpp"
#include "core/windows.hpp"
#include "model/crypto.hpp"
#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {
namespace {

// A notification, known by its server event: shown when it is new, or when the window it went to has
// closed since; a replay of one dismissed or still listed shows, focuses and chimes nothing, since showing
// it would take the keyboard from whatever the person is doing for nothing the page would list.
void show_delivered_notification(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                                 const NotificationMessage& notification, bool was_encrypted,
                                 const ChimeStarter& chime, const EventStamp* stamp) {
    std::optional<DeliveredNotifications::Seen> seen;
    // Without a stamp nothing is recorded, and the notification is always shown.
    if (stamp) {
        seen = memory.delivered.see(stamp->id, notification.messageId, stamp->time,
                                    memory.notifications_window.open_instance());
        if (seen->replay == DeliveredNotifications::Replay::Dismissed) {
            print_line("Not showing notification " + notification.messageId + " again: it was dismissed");
            return;
        }
        if (seen->replay == DeliveredNotifications::Replay::Listed) {
            print_line("Not showing notification " + notification.messageId + " again: it is listed");
            return;
        }
    }
    // New and WindowClosed both fall through to here, so the chime sounds before the window shows.
    if (config.soundEnabled) chime();
    const std::uint32_t window = show_notification(
        app, build_notification_payload(notification, was_encrypted), &memory.notifications_window);
    // Must follow `see` with no other `see` between, because the entry index is valid only until
    // then; a window of 0 records that it was not shown.
    if (seen) memory.delivered.shown_in(seen->entry, window);
}

}  // namespace

void dispatch_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                   std::string_view line, const ChimeStarter& chime) {
    // Lines that are not a server event with a message text yield no message and are skipped.
    auto event = read_server_event(line, config);
    if (event.message) {
        handle_message(app, memory, config, event.message->text, event.message->was_encrypted, chime,
                       event.stamp ? &*event.stamp : nullptr);
    }
}

void handle_message(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                    std::string_view text, bool was_encrypted, const ChimeStarter& chime,
                    const EventStamp* stamp) {
    if (auto question = read_kind(parse_question_message, text, "question")) {
        print_line("Received question: " + question->messageId);
        // An empty starter stands for "no chime" when sound is off.
        memory.dialogs.show(*question, was_encrypted, config.soundEnabled ? chime : ChimeStarter{});
    } else if (auto answer = read_kind(parse_answer_message, text, "answer")) {
        print_line("Received answer for question " + answer->questionId + ": from " + answer->respondedFrom);
        memory.dialogs.answer(*answer);
    } else if (auto notification = read_kind(parse_notification_message, text, "notification")) {
        print_line("Received notification: " + notification->messageId);
        show_delivered_notification(app, memory, config, *notification, was_encrypted, chime, stamp);
    } else if (auto dismissal = read_kind(parse_dismiss_notification_message, text, "dismiss_notification")) {
        print_line("Received dismiss for notification " + dismissal->notificationId + ": from " +
                   dismissal->dismissedFrom);
        // Without a stamp the card always goes; with one, the record decides, and a messageId it
        // does not know also takes the card.
        const bool takes_card =
            !stamp || memory.delivered.dismiss(dismissal->notificationId, stamp->time,
                                               memory.notifications_window.open_instance());
        if (takes_card) remove_notification(app, dismissal->notificationId);
    }
}

std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted) {
    json::Value value = build_notification_value(notification);
    // `insert_or_assign` replaces any `_wasEncrypted` member the notification value already had.
    value.as_object().insert_or_assign("_wasEncrypted", json::Value(was_encrypted));
    return json::write_value(value);
}

}  // namespace vorn
