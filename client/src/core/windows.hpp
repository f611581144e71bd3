// The dialog and notifications windows and the three page events, over the shell interface (which dialogs are
// open, and which questions wait for one, is question_dialogs.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/delivered.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

inline constexpr std::string_view notifications_label = "notifications";

// "dialog-" and the first 8 bytes of `message_id`, cut before a character that byte 8 would split, with
// the control characters and stray bytes of that part written out as `escape_controls` writes them: a label
// travels through C strings and page scripts, where a NUL or an invalid byte would not come back as sent.
std::string dialog_label(std::string_view message_id);

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// "index.html?question=<question JSON>&encrypted=<true|false>", from the question or its JSON text.
std::string dialog_address(const QuestionMessage& question, bool was_encrypted);
std::string dialog_address(std::string_view question_json, bool was_encrypted);
// "notifications.html?notification=<payload>"
std::string notifications_address(std::string_view payload);

// A question dialog: hidden, always on top, its page handling `dismiss-question`; `on_closed` as the shell
// takes it.
shell::WindowSpec dialog_window_spec(std::string label, std::string url, std::function<void()> on_closed);

// Sends `event` to every page, and prints a line when that fails.
void emit_or_report(shell::App& app, std::string_view event, std::string_view payload);

// A notification payload: an `add-notification` event while the notifications window exists (then shown
// and focused), else the window is built with the payload in its address. Gives the window instance it
// went to as `window` counts them (0 when the window could not be built, or no count was given).
std::uint32_t show_notification(shell::App& app, std::string_view payload,
                                NotificationsWindowCount* window = nullptr);

// A dismissal: `remove-notification` with the id, only while the notifications window exists.
void remove_notification(shell::App& app, std::string_view notification_id);

}  // namespace vorn
