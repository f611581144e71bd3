#include "core/dispatch.hpp"

#include <optional>

#include "core/text.hpp"
#include "core/windows.hpp"
#include "model/crypto.hpp"
#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {
namespace {

// The published text that a server event carries, opened when it is an envelope. Nothing for a line that
// is no JSON, has no string "message", or holds an envelope that cannot be opened (reported by the check).
std::optional<UnwrappedMessage> event_message(std::string_view line, const VornConfig& config) {
    auto event = json::parse_value(line);
    if (!event) return std::nullopt;
    const json::Value* message = event->find("message");
    if (!message || !message->is_string()) return std::nullopt;
    return unwrap_message(message->as_string(), config);
}

// The record `parse` reads from `text` when its `type` is `type`.
template <class Parse>
auto read_kind(Parse parse, std::string_view text, std::string_view type) {
    auto record = parse(text);
    using Record = typename decltype(record)::value_type;
    if (!record || record->type != type) return std::optional<Record>();
    return std::optional<Record>(std::move(*record));
}

}  // namespace

void dispatch_line(shell::App& app, DialogLabels& dialogs, const VornConfig& config, std::string_view line,
                   const ChimeStarter& chime) {
    if (auto message = event_message(line, config)) {
        handle_message(app, dialogs, config, message->text, message->was_encrypted, chime);
    }
}

void handle_message(shell::App& app, DialogLabels& dialogs, const VornConfig& config, std::string_view text,
                    bool was_encrypted, const ChimeStarter& chime) {
    if (auto question = read_kind(parse_question_message, text, "question")) {
        print_line("Received question: " + question->messageId);
        show_question_dialog(app, dialogs, config, *question, was_encrypted, chime);
    } else if (auto answer = read_kind(parse_answer_message, text, "answer")) {
        print_line("Received answer for question " + answer->questionId + ": from " + answer->respondedFrom);
        close_answered_question(app, dialogs, *answer);
    } else if (auto notification = read_kind(parse_notification_message, text, "notification")) {
        print_line("Received notification: " + notification->messageId);
        if (config.soundEnabled) chime();
        show_notification(app, build_notification_payload(*notification, was_encrypted));
    } else if (auto dismissal = read_kind(parse_dismiss_notification_message, text, "dismiss_notification")) {
        print_line("Received dismiss for notification " + dismissal->notificationId + ": from " +
                   dismissal->dismissedFrom);
        remove_notification(app, dismissal->notificationId);
    }
}

std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted) {
    json::Value value = build_notification_value(notification);
    value.as_object().insert_or_assign("_wasEncrypted", json::Value(was_encrypted));
    return json::write_value(value);
}

AnsweredSet collect_answered_ids(std::string_view cached, const VornConfig& config) {
    AnsweredSet answered;
    for_each_trimmed_line(cached, [&](std::string_view line) {
        auto message = event_message(line, config);
        if (!message) return;
        if (auto answer = read_kind(parse_answer_message, message->text, "answer")) {
            answered.insert(std::move(answer->questionId));
        }
    });
    return answered;
}

void show_pending_questions(shell::App& app, DialogLabels& dialogs, const VornConfig& config,
                            std::string_view cached, const AnsweredSet& answered, const ChimeStarter& chime) {
    for_each_trimmed_line(cached, [&](std::string_view line) {
        auto message = event_message(line, config);
        if (!message) return;
        auto question = read_kind(parse_question_message, message->text, "question");
        if (!question || answered.contains(question->messageId)) return;
        print_line("Showing pending question from cache: " + question->messageId);
        show_question_dialog(app, dialogs, config, *question, message->was_encrypted, chime);
    });
}

}  // namespace vorn
