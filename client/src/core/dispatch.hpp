// What the client does with each message on the topic, and the two scans of the server's cache.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/chime.hpp"
#include "core/windows.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

using AnsweredSet = std::set<std::string, std::less<>>;

// One trimmed, non-empty line of the live stream: a server event whose string member "message" is a
// message text (plain or an envelope). Anything else is skipped without a word.
void dispatch_line(shell::App& app, DialogLabels& dialogs, const VornConfig& config, std::string_view line,
                   const ChimeStarter& chime = start_chime);

// Reads the text as the first of question, answer, notification, dismissal that both reads and matches its
// `type`, and starts that kind's action. A text of no kind is ignored.
void handle_message(shell::App& app, DialogLabels& dialogs, const VornConfig& config, std::string_view text,
                    bool was_encrypted, const ChimeStarter& chime = start_chime);

// The notification JSON with `_wasEncrypted` added, members in key order.
std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted);

// The ids of the questions answered in the cached text.
AnsweredSet collect_answered_ids(std::string_view cached, const VornConfig& config);

// Opens a dialog again for every cached question that has no answer in the cache.
void show_pending_questions(shell::App& app, DialogLabels& dialogs, const VornConfig& config,
                            std::string_view cached, const AnsweredSet& answered,
                            const ChimeStarter& chime = start_chime);

}  // namespace vorn
