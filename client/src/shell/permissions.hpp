// The page permissions: which plugin commands ("plugin:<plugin>|<command>") a page may call.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vorn::shell {

// One permission of a plugin's manifest: the commands it allows or denies.
struct Permission {
    std::string_view identifier;  // "allow-set-focus"
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

struct PermissionManifest {
    std::string_view name;  // "core:window"
    std::span<const Permission> permissions;
    std::span<const std::string_view>
        default_set;  // identifiers; "core" lists other manifests' "<name>:default"
};

// What one capability entry grants to one command.
struct Grant {
    std::span<const std::string_view> windows;   // window label patterns ("*" matches every label)
    std::span<const std::string_view> webviews;  // web-view label patterns
    bool local_only = true;                      // only pages served from the application's own assets
};

struct CommandGrants {
    std::string_view command;  // full name, "plugin:window|close"
    std::span<const Grant> grants;
};

// The resolved allowed-command table with the manifests it was resolved from. The tables are sorted by
// command name (byte order).
struct Permissions {
    std::span<const PermissionManifest> manifests;
    std::span<const CommandGrants> allowed;
    std::span<const CommandGrants> denied;
    bool app_has_manifest = false;  // the application declares no commands of its own for the ACL
};

// Generated at build time from client/capabilities (see client/tools/assets).
extern const Permissions PAGE_PERMISSIONS;

// Success when a grant allows `command` for the window `window_label` and the page is one of the
// application's own (`local_page`); otherwise "Command <command> not allowed by ACL".
std::expected<void, std::string> check_plugin_command(const Permissions& permissions,
                                                      std::string_view command, std::string_view window_label,
                                                      bool local_page);

// The link opener's rule: the addresses it hands to the default handler.
bool link_opener_accepts(std::string_view url);

}  // namespace vorn::shell
