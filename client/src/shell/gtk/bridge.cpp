#include "shell/gtk/bridge.hpp"

#include <charconv>

#include "model/json/writer.hpp"
#include "shell/permissions.hpp"

namespace vorn::shell::gtk {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The payload bytes one listen reply carries at most (one event at least): a page that loads while a burst
// waits for it takes the burst in pieces, so no one reply holds it all and the main loop serves the other
// windows between them.
constexpr std::size_t LISTEN_REPLY_BYTES = 1024 * 1024;

std::unexpected<std::string> unknown_command(std::string_view name) {
    return std::unexpected(unknown_command_text(name));
}

// A close on what the page has seen: granted (true) or refused because an event reached or waits for the
// page since it counted (false). Only for the page's own window, the one its count is about.
void run_close_if_seen(BridgeHost& host, const BridgeCall& call, const std::string& label,
                       const Reply& reply) {
    std::uint64_t seen = 0;
    const std::string& text = *call.seen;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seen);
    if (error != std::errc() || end != text.data() + text.size()) {
        reply(std::unexpected("`seen` must be a whole number of events"));
        return;
    }
    if (label != call.window_label) {
        reply(std::unexpected("a page closes only its own window on what it has seen"));
        return;
    }
    reply(std::string(host.window_close_if_seen(label, seen) ? "true" : "false"));
}

void run_window_command(BridgeHost& host, const BridgeCall& call, std::string_view command,
                        const Reply& reply) {
    const std::string& label = call.label ? *call.label : call.window_label;
    if (!host.window_exists(label)) {
        reply(std::unexpected("window not found: " + label));
        return;
    }
    if (command == "close" && call.seen) {
        run_close_if_seen(host, call, label, reply);
        return;
    }
    if (command == "show") {
        host.window_show(label);
    } else if (command == "set_focus") {
        host.window_focus(label);
    } else {
        host.window_close(label);
    }
    reply(std::string("null"));
}

void run_event_command(BridgeHost& host, const BridgeCall& call, std::string_view command,
                       const Reply& reply) {
    if (!call.event) {
        reply(std::unexpected("missing event name"));
        return;
    }
    if (command == "unlisten") {
        // The page drops its handler itself; the window stays one that has listened for the name.
        reply(std::string("null"));
        return;
    }
    if (command == "listen") {
        // The events kept for the page go back in the reply, each payload as a JSON string that the page
        // parses as it does a payload sent later, so the page runs them before any later event. A large
        // backlog goes in pieces: the page listens again while `more` is set.
        auto handed = host.listen_event(call.window_label, *call.event, LISTEN_REPLY_BYTES);
        std::string kept = "{\"events\":[";
        for (std::size_t i = 0; i < handed.payloads.size(); ++i) {
            if (i > 0) kept += ',';
            json::write_string(kept, handed.payloads[i]);
        }
        reply(kept + "],\"dropped\":" + std::to_string(handed.dropped) +
              ",\"more\":" + (handed.more ? "true" : "false") + "}");
        return;
    }
    std::optional<std::string> target;
    if (command == "emit_to") target = call.target_label;
    host.post_event(std::move(target), *call.event, call.payload_json ? *call.payload_json : "null");
    reply(std::string("null"));
}

void run_open(BridgeHost& host, const BridgeCall& call, const Reply& reply) {
    if (!call.path) {
        reply(std::unexpected("missing path"));
        return;
    }
    // Only the default handler opens an address: a named program is never started on a page's word.
    if (call.with_program || !link_opener_accepts(*call.path)) {
        reply(std::unexpected("the link opener does not open `" + *call.path + "`"));
        return;
    }
    auto opened = host.open_uri(*call.path);
    if (!opened) {
        reply(std::unexpected(opened.error()));
        return;
    }
    reply(std::string("null"));
}

}  // namespace

void route_bridge_call(BridgeHost& host, BridgeCall call, Reply reply) {
    if (!call.local_page) {
        reply(std::unexpected("Command " + call.name + " not allowed by ACL"));
        return;
    }
    const std::string_view name = call.name;
    if (!name.starts_with(PLUGIN_PREFIX)) {
        CommandCall app_call{call.name, call.args_json, call.window_label, reply};
        if (!host.call_app_command(app_call)) reply(unknown_command(name));
        return;
    }
    if (auto allowed = host.check_plugin(name, call.window_label, call.local_page); !allowed) {
        reply(std::unexpected(allowed.error()));
        return;
    }
    const auto bar = name.find('|');
    const std::string_view plugin = name.substr(PLUGIN_PREFIX.size(), bar - PLUGIN_PREFIX.size());
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
    if (plugin == "event" &&
        (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to")) {
        run_event_command(host, call, command, reply);
    } else if (plugin == "window" && (command == "show" || command == "set_focus" || command == "close")) {
        run_window_command(host, call, command, reply);
    } else if (plugin == "shell" && command == "open" && host.link_opener_enabled()) {
        run_open(host, call, reply);
    } else if (plugin == "app" && command == "version") {
        reply(json::write_string(host.app_version()));
    } else {
        reply(unknown_command(name));
    }
}

}  // namespace vorn::shell::gtk
