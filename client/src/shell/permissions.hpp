// The page permissions: which plugin commands ("plugin:<plugin>|<command>") a page may call.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::shell {

struct Permissions;  // the resolved allowed-command table

// Success when a grant allows `command` for the window `window_label` and the page is one of the
// application's own (`local_page`); otherwise "Command <command> not allowed by ACL".
std::expected<void, std::string> check_plugin_command(const Permissions& permissions, std::string_view command,
                                                      std::string_view window_label, bool local_page);

// The link opener's rule: the addresses it hands to the default handler.
bool link_opener_accepts(std::string_view url);

}  // namespace vorn::shell
