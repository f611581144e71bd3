// The page permissions resolved from client/capabilities, and the link opener's address rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "shell/permissions.hpp"

namespace vorn::shell {
namespace {

// The commands the pages may call, by plugin, written out independently of the data files.
std::map<std::string, std::string> allowed_by_plugin() {
    // Each plugin's commands are one space-separated string, so word order inside a string does
    // not matter. The test below splits each string into keys of the form
    // "plugin:<plugin>|<command>" and expects 92 of them in total.
    return {
        {"app", "bundle_type identifier name register_listener remove_listener version shell_version"},
        {"event", "emit emit_to listen unlisten"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu",
         "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
         "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
         "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"resources", "close"},
        {"shell", "open"},
        {"tray",
         "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
         "set_temp_dir_path set_title set_tooltip set_visible"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window",
         "available_monitors close current_monitor cursor_position get_all_windows inner_position inner_size "
         "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
         "is_fullscreen "
         "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
         "outer_position outer_size primary_monitor scale_factor set_focus show theme title"},
    };
}

// Grants per command: the event and window default sets come twice (through "core" and on their own),
// listen and emit a third time through their own permission; everything else once.
std::size_t expected_grants(const std::string& plugin, const std::string& command) {
    // For event, listen and emit expect three grants and the other event commands expect two. For
    // example, expected_grants("event", "emit_to") gives 2.
    if (plugin == "event") return command == "listen" || command == "emit" ? 3 : 2;
    // For window, close, show and set_focus expect one grant and every other listed window command
    // expects two. Every other plugin's command expects exactly one.
    if (plugin == "window") return command == "close" || command == "show" || command == "set_focus" ? 1 : 2;
    return 1;
}

// Builds the expected command-to-grant-count map from the hand-written list and compares it with
// the compiled table as a whole map. A command that is missing, extra, or has a different grant
// count on either side fails the test.
TEST(PagePermissions, AllowedTableHoldsExactlyTheGrantedCommands) {
    std::map<std::string, std::size_t> expected;
    for (const auto& [plugin, commands] : allowed_by_plugin()) {
        std::istringstream words(commands);
        for (std::string command; words >> command;) {
            // For example, the key "plugin:shell|open" maps to 1 grant, and "plugin:event|listen"
            // maps to 3.
            expected["plugin:" + plugin + "|" + command] = expected_grants(plugin, command);
        }
    }
    std::map<std::string, std::size_t> actual;
    std::size_t grants = 0;
    // Records each allowed entry's grant count and sums the counts. The 124 checked below is
    // therefore the sum of expected_grants over the whole list.
    for (const auto& entry : PAGE_PERMISSIONS.allowed) {
        actual[std::string(entry.command)] = entry.grants.size();
        grants += entry.grants.size();
        for (const auto& grant : entry.grants) {
            // This is an assertion rather than an expectation, so windows[0] is read only when
            // exactly one window pattern exists.
            ASSERT_EQ(grant.windows.size(), 1u);
            // Every page grant covers any window label through "*", names no webview, and holds
            // only for local pages.
            EXPECT_EQ(grant.windows[0], "*");
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_TRUE(grant.local_only);
        }
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual.size(), 92u);
    EXPECT_EQ(grants, 124u);
    EXPECT_TRUE(PAGE_PERMISSIONS.denied.empty());
    EXPECT_FALSE(PAGE_PERMISSIONS.app_has_manifest);
}

// Each manifest stores its permissions as allow/deny pairs, one pair per command. The map gives
// the expected pair count for each manifest; "core" itself holds none.
TEST(PagePermissions, ManifestsHoldAllowAndDenyForEveryCommand) {
    const std::map<std::string, std::size_t> commands{
        {"core", 0},          {"core:app", 14},    {"core:event", 4},     {"core:image", 5},
        {"core:menu", 22},    {"core:path", 8},    {"core:resources", 1}, {"core:tray", 11},
        {"core:webview", 18}, {"core:window", 76}, {"shell", 5}};
    std::map<std::string, std::size_t> actual;
    for (const auto& m : PAGE_PERMISSIONS.manifests) {
        // Integer division counts the pairs, and the assertion after it rejects an odd length,
        // where the division would have dropped the last permission.
        actual[std::string(m.name)] = m.permissions.size() / 2;
        ASSERT_EQ(m.permissions.size() % 2, 0u);
        for (std::size_t i = 0; i < m.permissions.size(); i += 2) {
            const auto& allow = m.permissions[i];
            const auto& deny = m.permissions[i + 1];
            ASSERT_EQ(allow.allow.size(), 1u);
            ASSERT_EQ(deny.deny.size(), 1u);
            // The identifier comes from the allowed command with underscores turned into dashes.
            // For example, "set_focus" must carry "allow-set-focus" and "deny-set-focus".
            std::string dashed(allow.allow[0]);
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            EXPECT_EQ(allow.identifier, "allow-" + dashed);
            EXPECT_EQ(deny.identifier, "deny-" + dashed);
        }
    }
    EXPECT_EQ(actual, commands);
}

// Granted commands pass. Each refused case varies one detail: an ungranted command, a changed
// letter case, a trailing space, a wrong plugin, a missing "plugin:" prefix, or a bare command
// name.
TEST(PagePermissions, CheckAllowsGrantedCommandsForAnyWindowOfALocalPage) {
    const struct {
        std::string command;
        bool allowed;
    } cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:event|emit", true},
        {"plugin:event|emit_to", true},
        {"plugin:window|show", true},
        {"plugin:window|set_focus", true},
        {"plugin:window|close", true},
        {"plugin:shell|open", true},
        {"plugin:window|start_dragging", false},
        {"plugin:window|hide", false},
        {"plugin:window|create", false},
        {"plugin:window|set_always_on_top", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:shell|execute", false},
        {"plugin:shell|spawn", false},
        {"plugin:shell|kill", false},
        {"plugin:shell|stdin_write", false},
        {"plugin:window|Close", false},
        {"plugin:window|close ", false},
        {"plugin:core|close", false},
        {"window|close", false},
        {"submit_answer", false},
    };
    for (const auto& c : cases) {
        // Every case runs under four labels, including non-ASCII text and the empty string,
        // because the "*" window pattern has to match any label.
        for (const char* label : {"dialog-1a2b3c4d", "dialog-é✓xyz", "notifications", ""}) {
            SCOPED_TRACE(c.command + " in " + label);
            const auto result = check_plugin_command(PAGE_PERMISSIONS, c.command, label, true);
            EXPECT_EQ(result.has_value(), c.allowed);
            if (!c.allowed) {
                // A refusal carries this exact message, with the requested command spelled exactly
                // as it was given.
                EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
            }
        }
    }
}

// Every page grant is local_only, so the same commands checked with the local flag false are each
// refused with the ACL message.
TEST(PagePermissions, RemotePagesGetNothing) {
    for (const auto& entry : PAGE_PERMISSIONS.allowed) {
        const auto result = check_plugin_command(PAGE_PERMISSIONS, entry.command, "notifications", false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Command " + std::string(entry.command) + " not allowed by ACL");
    }
}

// A hand-built table whose one grant matches labels starting with "dialog-" and is not limited to
// local pages. Command x is only allowed, while y is both allowed and denied.
TEST(PagePermissions, GrantWindowPatternsAndDenials) {
    static constexpr std::string_view dialogs[] = {"dialog-*"};
    static constexpr Grant grant{dialogs, {}, false};
    static constexpr Grant grants[] = {grant};
    static constexpr CommandGrants allowed[] = {{"plugin:a|x", grants}, {"plugin:a|y", grants}};
    static constexpr CommandGrants denied[] = {{"plugin:a|y", grants}};
    const Permissions permissions{{}, allowed, denied, false};
    EXPECT_TRUE(check_plugin_command(permissions, "plugin:a|x", "dialog-12345678", false));
    // The star also matches zero characters, so the bare label "dialog-" passes. The false local
    // flag passes as well, because this grant is not local_only.
    EXPECT_TRUE(check_plugin_command(permissions, "plugin:a|x", "dialog-", false));
    // Marking the page local does not help when the label matches no window pattern of the grant.
    EXPECT_FALSE(check_plugin_command(permissions, "plugin:a|x", "notifications", true));
    // The pattern is matched from the first character, so a label that merely contains "dialog-"
    // is refused.
    EXPECT_FALSE(check_plugin_command(permissions, "plugin:a|x", "xdialog-1", true));
    EXPECT_FALSE(check_plugin_command(permissions, "plugin:a|y", "dialog-12345678", true));  // a denial wins
}

// The cases show that only the lowercase schemes https, http, mailto and tel pass. A host of one
// character or one starting with a dash is refused, while "_x" passes. "tel:+123" is refused but
// "tel:0123" passes. A newline inside the address is refused, but a trailing one passes.
TEST(LinkOpener, AcceptsWebMailAndTelephoneAddresses) {
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {"https://example.com", true},
        {"http://a.b", true},
        {"mailto:ann@example.com", true},
        {"tel:+123", false},
        {"tel:0123", true},
        {"https://x", false},
        {"https://xy", true},
        {"https://_x", true},
        {"https:///etc/passwd", false},
        {"https://-x.com", false},
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:", false},
        {"https://a\nb", false},
        {"https://ab\n", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link_opener_accepts(c.url), c.accepted);
    }
}

}  // namespace
}  // namespace vorn::shell
