// The pages' own commands: submit_answer and dismiss_notification.
#pragma once

#include "shell/shell.hpp"

namespace vorn {

// The shell's command handler: takes "submit_answer" and "dismiss_notification" (each runs as a detached
// task that replies through the call), refuses every other name by returning false.
bool dispatch_command(shell::CommandCall& call);

}  // namespace vorn
