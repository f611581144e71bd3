// The script bridge's routing against a recording host: foreign pages, the permission check, the shell's own
// commands, the application's commands and unknown names.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/gtk/bridge.hpp"

namespace {

using vorn::shell::CommandResult;
using vorn::shell::gtk::BridgeCall;

// A BridgeHost that logs every call it receives and answers from its public fields. This lets a
// test check both the reply and which host operations the routing reached.
class RecordingHost : public vorn::shell::gtk::BridgeHost {
  public:
    // Logs each checked command. It refuses when the page is not local or when the command equals
    // refuse, using the ACL message the tests compare against.
    std::expected<void, std::string> check_plugin(std::string_view command, std::string_view,
                                                  bool local_page) override {
        checked.emplace_back(command);
        if (!local_page || refuse == command)
            return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
        return {};
    }
    // Logs name, window label and raw arguments. Only submit_answer is handled, and it replies
    // null; every other name returns false, meaning not handled.
    bool call_app_command(vorn::shell::CommandCall& call) override {
        app_calls.push_back(call.name + " " + call.window_label + " " + call.args_json);
        if (call.name != "submit_answer") return false;
        call.reply(std::string("null"));
        return true;
    }
    // Logs label, event and byte limit, then hands over waiting and leaves it empty. A set of
    // waiting events therefore goes out on one listen only.
    vorn::shell::Handover listen_event(std::string_view label, std::string_view event,
                                       std::size_t max_bytes) override {
        listens.push_back(std::string(label) + " " + std::string(event) + " " + std::to_string(max_bytes));
        return std::exchange(waiting, {});
    }
    void post_event(std::optional<std::string> target, std::string_view event,
                    std::string_view payload) override {
        events.push_back(target.value_or("*") + " " + std::string(event) + " " + std::string(payload));
    }
    // Only these two labels exist. A window op on any other label, such as dialog-gone, finds no
    // window.
    bool window_exists(std::string_view label) override {
        return label == "dialog-1" || label == "notifications";
    }
    void window_show(std::string_view label) override { window_ops.push_back("show " + std::string(label)); }
    void window_focus(std::string_view label) override {
        window_ops.push_back("focus " + std::string(label));
    }
    void window_close(std::string_view label) override {
        window_ops.push_back("close " + std::string(label));
    }
    // Logs the attempt, and grants the close only when seen equals handed.
    bool window_close_if_seen(std::string_view label, std::uint64_t seen) override {
        window_ops.push_back("close " + std::string(label) + " if seen " + std::to_string(seen));
        return seen == handed;
    }
    bool link_opener_enabled() const override { return true; }
    std::string app_version() const override { return "2.6.0"; }
    std::expected<void, std::string> open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return {};
    }

    // A command name that check_plugin refuses even for a local page.
    std::string refuse;
    std::uint64_t handed = 0;       // what a close on what the page has seen is granted for
    vorn::shell::Handover waiting;  // what the next listen hands over
    std::vector<std::string> checked, app_calls, events, window_ops, opened, listens;
};

// How many times the reply callback ran, and the last result it delivered.
struct Outcome {
    int replies = 0;
    std::optional<CommandResult> result;
};

// The callback holds its own copy of the shared pointer, so it writes into this Outcome however
// the bridge stores the callback. The copy returned shows only replies made before
// route_bridge_call returns.
Outcome route(RecordingHost& host, BridgeCall call) {
    auto outcome = std::make_shared<Outcome>();
    vorn::shell::gtk::route_bridge_call(host, std::move(call), [outcome](CommandResult r) {
        ++outcome->replies;
        outcome->result = std::move(r);
    });
    return *outcome;
}

// A call from a local page, coming from dialog-1 unless another label is given. Tests then set the
// fields their command reads.
BridgeCall local(std::string name, std::string label = "dialog-1") {
    BridgeCall call;
    call.name = std::move(name);
    call.window_label = std::move(label);
    call.local_page = true;
    return call;
}

// Returns the error text of a failed result. When there was no reply or the result succeeded it
// returns <no error>, so a failed assertion shows which of those happened.
std::string error_of(const Outcome& outcome) {
    return outcome.result && !*outcome.result ? outcome.result->error() : std::string("<no error>");
}

// Application and shell commands alike go through the page check first. A foreign page gets
// exactly one refusal and reaches no application command or window operation.
TEST(BridgeRouting, ForeignPageIsRefusedEveryCommandIncludingTheApplicationsOwn) {
    for (const char* name :
         {"submit_answer", "dismiss_notification", "plugin:window|show", "plugin:event|listen"}) {
        RecordingHost host;
        auto call = local(name);
        call.local_page = false;
        const auto outcome = route(host, call);
        EXPECT_EQ(outcome.replies, 1);
        EXPECT_EQ(error_of(outcome), "Command " + std::string(name) + " not allowed by ACL");
        EXPECT_TRUE(host.app_calls.empty());
        EXPECT_TRUE(host.window_ops.empty());
    }
}

// submit_answer reaches the host with its window label and raw arguments and never passes
// check_plugin. A name that is neither kind of command is answered as unknown.
TEST(BridgeRouting, ApplicationCommandsSkipThePermissionCheckAndUnknownNamesAreRejected) {
    RecordingHost host;
    auto call = local("submit_answer", "notifications");
    call.args_json = R"({"questionId":"q"})";
    auto taken = route(host, call);
    ASSERT_EQ(taken.replies, 1);
    EXPECT_EQ(taken.result, CommandResult(std::string("null")));
    EXPECT_TRUE(host.checked.empty());
    EXPECT_EQ(host.app_calls, std::vector<std::string>{R"(submit_answer notifications {"questionId":"q"})"});

    auto unknown = route(host, local("format_disk"));
    EXPECT_EQ(unknown.replies, 1);
    EXPECT_EQ(error_of(unknown), "unknown command `format_disk`");
}

// The refusal comes from host.refuse, not from the page, since the call is local.
TEST(BridgeRouting, PluginCommandsNeedTheGrantAndAnImplementation) {
    RecordingHost host;
    host.refuse = "plugin:window|hide";
    auto refused = route(host, local("plugin:window|hide"));
    EXPECT_EQ(error_of(refused), "Command plugin:window|hide not allowed by ACL");

    // The application's version, as a page asking the shell for it gets it.
    EXPECT_EQ(route(host, local("plugin:app|version", "notifications")).result,
              CommandResult(std::string("\"2.6.0\"")));

    // Granted but not one the shell carries out.
    auto unhandled = route(host, local("plugin:window|title"));
    EXPECT_EQ(error_of(unhandled), "unknown command `plugin:window|title`");
    EXPECT_TRUE(host.window_ops.empty());
    // Every plugin command is checked in call order, whether it is refused, answered or
    // unimplemented.
    EXPECT_EQ(host.checked,
              (std::vector<std::string>{"plugin:window|hide", "plugin:app|version", "plugin:window|title"}));
}

// The label field names the target window; without it, the calling window is used. Closing a label
// that does not exist fails and logs no operation, so the log stays at three.
TEST(BridgeRouting, WindowCommandsActOnTheNamedOrCallingWindow) {
    RecordingHost host;
    auto show = local("plugin:window|show");
    show.label = "dialog-1";
    EXPECT_EQ(route(host, show).result, CommandResult(std::string("null")));
    EXPECT_TRUE(route(host, local("plugin:window|set_focus", "notifications")).result->has_value());
    EXPECT_TRUE(route(host, local("plugin:window|close")).result->has_value());
    EXPECT_EQ(host.window_ops,
              (std::vector<std::string>{"show dialog-1", "focus notifications", "close dialog-1"}));

    auto missing = local("plugin:window|close");
    missing.label = "dialog-gone";
    EXPECT_FALSE(route(host, missing).result->has_value());
    EXPECT_EQ(host.window_ops.size(), 3u);
}

// A page closing its own window on what it has seen gets true (closed) or false (an event came since); the
// count is its own page's, so it closes no other window, and an unreadable count closes nothing.
TEST(BridgeRouting, ACloseOnWhatThePageHasSeenIsGrantedOrRefused) {
    // A close on what the page has seen is granted only for 4. So "4" gives true and "3" gives
    // false, and both reach the host.
    RecordingHost host;
    host.handed = 4;
    struct Case {
        std::string seen;
        std::optional<std::string> label;
        CommandResult result;
    };
    // seen must read as a whole number that fits in 64 bits. One past the largest 64-bit value, a
    // negative, a fraction and a quoted string are refused before the host is asked. Naming
    // another window is refused too, while naming the page's own window is allowed.
    const Case cases[] = {
        {"4", std::nullopt, std::string("true")},
        {"3", "notifications", std::string("false")},
        {"18446744073709551616", std::nullopt, std::unexpected("`seen` must be a whole number of events")},
        {"-1", std::nullopt, std::unexpected("`seen` must be a whole number of events")},
        {"4.5", std::nullopt, std::unexpected("`seen` must be a whole number of events")},
        {"\"4\"", std::nullopt, std::unexpected("`seen` must be a whole number of events")},
        {"4", "dialog-1", std::unexpected("a page closes only its own window on what it has seen")},
    };
    for (const auto& c : cases) {
        auto call = local("plugin:window|close", "notifications");
        call.seen = c.seen;
        call.label = c.label;
        const auto outcome = route(host, call);
        EXPECT_EQ(outcome.replies, 1);
        EXPECT_EQ(outcome.result, c.result) << c.seen;
    }
    EXPECT_EQ(host.window_ops,
              (std::vector<std::string>{"close notifications if seen 4", "close notifications if seen 3"}));
}

TEST(BridgeRouting, EventCommands) {
    RecordingHost host;
    auto listen = local("plugin:event|listen");
    listen.event = "add-notification";
    listen.handler_json = "7";
    // With nothing waiting, listen replies with an empty list, zero dropped and more false.
    EXPECT_EQ(route(host, listen).result,
              CommandResult(std::string(R"({"events":[],"dropped":0,"more":false})")));
    // The kept payloads come back as JSON strings, in order, whatever text they hold, with the count of those
    // dropped and whether more wait; a reply carries at most a mebibyte of them.
    host.waiting = {{R"({"title":"a"})", "null", R"("quote \" and </script>")"}, 3, true};
    EXPECT_EQ(
        route(host, listen).result,
        CommandResult(std::string(R"({"events":["{\"title\":\"a\"}","null","\"quote \\\" and </script>\""],)"
                                  R"("dropped":3,"more":true})")));
    // Both listens pass the calling window, the event name and the same byte limit.
    EXPECT_EQ(host.listens, (std::vector<std::string>{"dialog-1 add-notification 1048576",
                                                      "dialog-1 add-notification 1048576"}));
    auto unlisten = local("plugin:event|unlisten");
    unlisten.event = "add-notification";
    EXPECT_EQ(route(host, unlisten).result, CommandResult(std::string("null")));
    for (auto name : {"plugin:event|listen", "plugin:event|unlisten"})
        EXPECT_EQ(error_of(route(host, local(name))), "missing event name") << name;
    // Listen and unlisten without an event name were refused before reaching the host, so only the
    // two earlier listens are logged.
    EXPECT_EQ(host.listens.size(), 2u);

    auto emit = local("plugin:event|emit");
    emit.event = "ping";
    emit.payload_json = R"({"a":1})";
    EXPECT_TRUE(route(host, emit).result->has_value());
    auto emit_to = local("plugin:event|emit_to");
    emit_to.event = "ping";
    emit_to.target_label = "notifications";
    EXPECT_TRUE(route(host, emit_to).result->has_value());
    // emit has no target and is logged as *. emit_to goes to target_label, and its unset payload
    // is sent as null.
    EXPECT_EQ(host.events, (std::vector<std::string>{R"(* ping {"a":1})", "notifications ping null"}));

    // emit without an event name is refused in the same way.
    EXPECT_EQ(error_of(route(host, local("plugin:event|emit"))), "missing event name");
}

TEST(BridgeRouting, LinkOpenerOpensOnlyAcceptedAddressesWithTheDefaultHandler) {
    struct Case {
        const char* path;
        bool with_program;
        bool opens;
    };
    // https and mailto addresses open. file and javascript addresses, and any request naming a
    // program, are refused without reaching open_uri.
    const Case cases[] = {
        {"https://example.com/page", false, true}, {"mailto:ann@example.com", false, true},
        {"https://example.com/page", true, false},  // a named program is never started
        {"file:///etc/passwd", false, false},      {"javascript:alert(1)", false, false},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        auto call = local("plugin:shell|open");
        call.path = c.path;
        call.with_program = c.with_program;
        const auto outcome = route(host, call);
        ASSERT_EQ(outcome.replies, 1);
        // Each call gets exactly one reply, and it succeeds only when the address was opened.
        EXPECT_EQ(outcome.result->has_value(), c.opens) << c.path;
        EXPECT_EQ(host.opened.size(), c.opens ? 1u : 0u) << c.path;
    }
}

}  // namespace
