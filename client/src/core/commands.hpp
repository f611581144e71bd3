// The pages' own commands: submit_answer and dismiss_notification.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace vorn {

// The shell's command handler: takes "submit_answer" and "dismiss_notification" (each runs as a detached
// task that replies through the call), refuses every other name by returning false.
bool dispatch_command(shell::CommandCall& call);

// The command bodies, run inside a call's task: read the arguments, load the configuration, build the
// message and publish it. "null" on success, else the text the page's call is rejected with.
shell::CommandResult submit_answer(std::string_view args_json);
shell::CommandResult dismiss_notification(std::string_view args_json);

// A random version-4 UUID: 36 characters, lower-case hexadecimal in groups of 8-4-4-4-12.
std::expected<std::string, std::string> new_message_id();

// The wall clock in whole milliseconds since the Unix epoch.
std::uint64_t unix_millis_now();

}  // namespace vorn
