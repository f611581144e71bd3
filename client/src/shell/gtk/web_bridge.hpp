// The WebKit side of the script bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "shell/gtk/bridge.hpp"

namespace vorn::shell::gtk {

// Reads the page's message {cmd, args}: the command name, the arguments as JSON text and the members the
// shell's own commands use. Nothing when the message names no command.
std::optional<BridgeCall> read_bridge_message(JSCValue* message);

// The answer to one message: resolves the page's promise with the JSON result or rejects it with the error
// text, on the main thread, from whichever thread calls it. Only the first answer counts, and a call that is
// dropped unanswered rejects the promise.
Reply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace vorn::shell::gtk
