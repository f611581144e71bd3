// The question dialogs, the notifications window and the three page events, over the shell interface.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/chime.hpp"
#include "core/delivered.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

inline constexpr std::string_view notifications_label = "notifications";

// "dialog-" and the first 8 bytes of `message_id`, cut before a character that byte 8 would split, with
// the control characters and stray bytes of that part written out as `escape_controls` writes them: a label
// travels through C strings and page scripts, where a NUL or an invalid byte would not come back as sent.
std::string dialog_label(std::string_view message_id);

// Which question each dialog that this subscription has opened shows, so that questions whose ids give the
// same label each get a dialog of their own and an answer closes exactly its question's dialog. A question
// keeps its `dialog_label` whenever no other question's dialog holds it; otherwise its label is that one
// followed by "-2", "-3" and so on, the first that is free. The shell's window registry stays the truth
// about which windows exist (pages close their own), so every look-up checks it. One thread only: the
// subscription task's, which opens and closes all dialogs.
class DialogLabels {
  public:
    // The label for a dialog of `question_id`: the label of its dialog when one is open (building it again
    // then fails as for any label in use, so a question is never shown twice), else the first free one.
    std::string label_for(shell::App& app, std::string_view question_id);

    // Records that the dialog `label` has been built for `question_id`.
    void opened(std::string label, std::string question_id);

    // The label of the open dialog of `question_id`, if there is one.
    std::optional<std::string> open_label(shell::App& app, std::string_view question_id);

  private:
    std::map<std::string, std::string, std::less<>> question_of_;  // label -> question id
};

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// "index.html?question=<question JSON>&encrypted=<true|false>"
std::string dialog_address(const QuestionMessage& question, bool was_encrypted);
// "notifications.html?notification=<payload>"
std::string notifications_address(std::string_view payload);

// Chimes first (when sound is enabled), then builds the hidden, always-on-top dialog window.
void show_question_dialog(shell::App& app, DialogLabels& dialogs, const VornConfig& config,
                          const QuestionMessage& question, bool was_encrypted,
                          const ChimeStarter& chime = start_chime);

// An answer arrived: `dismiss-question` to every page, then the question's dialog is closed if open.
void close_answered_question(shell::App& app, DialogLabels& dialogs, const AnswerMessage& answer);

// A notification payload: an `add-notification` event while the notifications window exists (then shown
// and focused), else the window is built with the payload in its address. Gives the window instance it
// went to as `window` counts them (0 when the window could not be built, or no count was given).
std::uint32_t show_notification(shell::App& app, std::string_view payload,
                                NotificationsWindowCount* window = nullptr);

// A dismissal: `remove-notification` with the id, only while the notifications window exists.
void remove_notification(shell::App& app, std::string_view notification_id);

}  // namespace vorn
