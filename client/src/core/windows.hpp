// The question dialogs, the notifications window and the three page events, over the shell interface.
#pragma once

#include <string>
#include <string_view>

#include "core/chime.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

inline constexpr std::string_view notifications_label = "notifications";

// "dialog-" and the first 8 bytes of `message_id`, cut before a character that byte 8 would split.
std::string dialog_label(std::string_view message_id);

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// "index.html?question=<question JSON>&encrypted=<true|false>"
std::string dialog_address(const QuestionMessage& question, bool was_encrypted);
// "notifications.html?notification=<payload>"
std::string notifications_address(std::string_view payload);

// Chimes first (when sound is enabled), then builds the hidden, always-on-top dialog window.
void show_question_dialog(shell::App& app, const VornConfig& config, const QuestionMessage& question,
                          bool was_encrypted, const ChimeStarter& chime = start_chime);

// An answer arrived: `dismiss-question` to every page, then the question's dialog is closed if open.
void close_answered_question(shell::App& app, const AnswerMessage& answer);

// A notification payload: an `add-notification` event while the notifications window exists (then shown
// and focused), else the window is built with the payload in its address.
void show_notification(shell::App& app, std::string_view payload);

// A dismissal: `remove-notification` with the id, only while the notifications window exists.
void remove_notification(shell::App& app, std::string_view notification_id);

}  // namespace vorn
