// The script bridge's routing: which calls of a page run, and what runs them. Kept apart from WebKit so the
// decisions can be tested without a web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/event_mailbox.hpp"
#include "shell/shell.hpp"

namespace vorn::shell::gtk {

// One call of a page, as read from its bridge message {cmd, args}.
struct BridgeCall {
    std::string name;
    std::string args_json = "{}";
    std::string window_label;  // the calling window
    bool local_page = false;   // the calling page is of the application origin
    // Members of `args` that the shell's own commands read.
    std::optional<std::string> event;
    std::optional<std::string> payload_json;
    std::optional<std::string> handler_json;
    std::optional<std::string> label;
    std::optional<std::string> target_label;
    std::optional<std::string> path;
    std::optional<std::string> seen;  // as JSON text: a close asked on what the page has seen
    bool with_program = false;
};

// What the routing asks of the application. Called on the main thread.
class BridgeHost {
  public:
    virtual ~BridgeHost() = default;
    virtual std::expected<void, std::string> check_plugin(std::string_view command, std::string_view label,
                                                          bool local_page) = 0;
    virtual bool call_app_command(CommandCall& call) = 0;
    // The page of window `label` listens for `event` from now on; gives the oldest payloads kept for it until
    // now, up to `max_bytes`, which the page takes in the listen's reply before any event sent later.
    virtual Handover listen_event(std::string_view label, std::string_view event, std::size_t max_bytes) = 0;
    // Sends an event to the page of `target`, or to every page when there is none.
    virtual void post_event(std::optional<std::string> target, std::string_view event,
                            std::string_view payload_json) = 0;
    virtual bool window_exists(std::string_view label) = 0;
    virtual void window_show(std::string_view label) = 0;
    virtual void window_focus(std::string_view label) = 0;
    virtual void window_close(std::string_view label) = 0;
    // Closes the window when its page has seen every event meant for it (`seen` is the page's count of the
    // events it has handed to its handlers); true when the close was granted.
    virtual bool window_close_if_seen(std::string_view label, std::uint64_t seen) = 0;
    virtual bool link_opener_enabled() const = 0;
    // The application's version as the shell reports it ("2.6.0").
    virtual std::string app_version() const = 0;
    virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
};

using Reply = std::function<void(CommandResult)>;

// Runs one call: pages of another origin are refused everything; plugin commands pass the permission
// check first; other names go to the application's command handler. `reply` is called exactly once.
void route_bridge_call(BridgeHost& host, BridgeCall call, Reply reply);

}  // namespace vorn::shell::gtk
