// The GTK shell on a real web view: windows built on the embedded pages, the script bridge in both
// directions, the permission check, window labels, navigation limits and exit requests. GoogleTest runs on a
// worker thread while the main thread runs the shell's loop, as the core does in the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "../wait_scale.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace page = vorn::shell::gtk::testing;

std::shared_ptr<vorn::shell::App> g_app;
std::mutex g_events_mutex;
std::vector<std::optional<int>> g_exit_requests;

std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

vorn::shell::WindowSpec dialog_spec(const std::string& label, const std::string& id) {
    const std::string question =
        R"({"type":"question","messageId":")" + id +
        R"(","timestamp":1,"repo":null,"context":"ctx","question":"Pick one?","options":[{"label":"A","value":"a"}],"allowMultiple":false,"allowOther":false})";
    vorn::shell::WindowSpec params;
    params.label = label;
    params.url = "index.html?question=" + percent_encode(question) + "&encrypted=false";
    params.title = "VORN";
    params.width = 768;
    params.height = 768;
    params.events = {"test-ping", "test-late"};
    return params;
}

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + vorn::testing::scaled(limit);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Invokes a command from the page and gives the JSON of ["ok", result] or ["error", text]. The bridge
// rejects with an Error whose message is the shell's text.
std::string invoke_from(const std::string& label, const std::string& command,
                        const std::string& args = "{}") {
    auto result = page::run_in_page(
        *g_app, label,
        "try { return ['ok', await window.__SHELL__.core.invoke('" + command + "', " + args +
            ")]; } catch (e) { return ['error', e instanceof Error ? e.message : e]; }");
    return result ? *result : "run failed: " + result.error();
}

class ShellWebView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (auto id : {"dialog-one", "dialog-two"}) {
            auto built = g_app->build_window(dialog_spec(id, std::string(id) + "-message"));
            ASSERT_TRUE(built.has_value()) << built.error();
        }
    }
};

TEST_F(ShellWebView, PageApiIsThereForThePagesOwnScriptsWhichShowTheWindow) {
    // The dialog page reads `__SHELL__` when its module runs and shows its window through the bridge.
    for (auto label : {"dialog-one", "dialog-two"}) {
        EXPECT_TRUE(eventually([&] { return page::is_visible(*g_app, label); })) << label;
        EXPECT_TRUE(page::page_uri(*g_app, label).starts_with("vorn://localhost/index.html?question="));
        auto globals =
            page::run_in_page(*g_app, label,
                              "return [window.__SHELL_WINDOW_LABEL__, typeof window.__SHELL__.core.invoke,"
                              " typeof window.__SHELL__.shell.open];");
        ASSERT_TRUE(globals.has_value()) << globals.error();
        EXPECT_EQ(*globals, "[\"" + std::string(label) + "\",\"function\",\"function\"]");
    }
}

TEST_F(ShellWebView, CommandsResolveOrAreRefused) {
    EXPECT_EQ(invoke_from("dialog-one", "test_echo", "{x: 1, s: 'a\"b'}"), R"(["ok",{"x":1,"s":"a\"b"}])");
    EXPECT_EQ(invoke_from("dialog-one", "test_fail"), R"(["error","it failed"])");
    EXPECT_EQ(invoke_from("dialog-one", "no_such_command"),
              R"(["error","unknown command `no_such_command`"])");
    EXPECT_EQ(invoke_from("dialog-one", "plugin:window|hide"),
              R"(["error","Command plugin:window|hide not allowed by ACL"])");
    EXPECT_EQ(invoke_from("dialog-one", "plugin:shell|execute"),
              R"(["error","Command plugin:shell|execute not allowed by ACL"])");
    EXPECT_EQ(invoke_from("dialog-one", "plugin:app|version"), R"(["ok","2.6.0"])");
    EXPECT_EQ(invoke_from("dialog-one", "plugin:window|title"),
              R"(["error","unknown command `plugin:window|title`"])");
}

TEST_F(ShellWebView, EventsReachEveryOpenPage) {
    for (auto label : {"dialog-one", "dialog-two"}) {
        auto ready = page::run_in_page(*g_app, label,
                                       "window.__got = []; await window.__SHELL__.event.listen('test-ping',"
                                       " (e) => window.__got.push(e.payload));"
                                       " await window.__SHELL__.event.listen('test-unhandled',"
                                       " (e) => window.__got.push('unhandled')); return true;");
        ASSERT_TRUE(ready.has_value()) << ready.error();
    }
    // An event that is not one the window's page handles is not sent to it, even to a handler.
    ASSERT_TRUE(g_app->emit("test-unhandled", "0").has_value());
    ASSERT_TRUE(g_app->emit("test-ping", R"({"n":1,"t":"</script>\u2028"})").has_value());
    // A page's own emit reaches every page too.
    EXPECT_EQ(invoke_from("dialog-two", "plugin:event|emit", "{event: 'test-ping', payload: 2}"),
              R"(["ok",null])");
    for (auto label : {"dialog-one", "dialog-two"}) {
        std::string got;
        EXPECT_TRUE(eventually([&] {
            got = page::run_in_page(*g_app, label,
                                    "return window.__got.length === 2 ? [window.__got[0].n, "
                                    "window.__got[0].t, window.__got[1]] : [];")
                      .value_or("");
            return got != "[]" && !got.empty();
        })) << label
            << ": " << got;
        EXPECT_EQ(got, "[1,\"</script>\xE2\x80\xA8\",2]") << label;
    }
}

// A page gets the events sent before it listened for their name in its listen's replies, in order and once,
// before the listen resolves and before any event sent later; a backlog larger than one reply comes whole,
// and a burst sent while the listen is under way is neither lost, reordered nor doubled.
TEST_F(ShellWebView, EventsSentBeforeAPageListensWaitForIt) {
    const std::string label = "dialog-two";
    ASSERT_TRUE(g_app->emit("test-late", "1").has_value());
    const std::string large = "\"" + std::string(600 * 1024, 'x') + "\"";
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(g_app->emit("test-late", large).has_value());
    ASSERT_TRUE(g_app->emit("test-late", R"({"t":"</script>\u2028"})").has_value());
    // The emits reach the main loop before this call does, so they wait for the page.
    auto first = page::run_in_page(
        *g_app, label,
        "window.__late = [];"
        " window.__stopLate = await window.__SHELL__.event.listen('test-late',"
        " (e) => window.__late.push(typeof e.payload === 'string' ? e.payload.length : e.payload));"
        " return window.__late;");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, "[1,614400,614400,614400,{\"t\":\"</script>\xE2\x80\xA8\"}]");

    // A second handler asks just before a burst is sent: it is in the page before any of the burst arrives,
    // so both handlers get the whole burst, in order, each event once, whenever the second's reply comes.
    auto asked = page::run_in_page(*g_app, label,
                                   "window.__late2 = []; window.__late2Stop = window.__SHELL__.event.listen("
                                   "'test-late', (e) => window.__late2.push(e.payload)); return true;");
    ASSERT_TRUE(asked.has_value()) << asked.error();
    constexpr int burst = 50;
    for (int n = 2; n < 2 + burst; ++n) ASSERT_TRUE(g_app->emit("test-late", std::to_string(n)).has_value());
    const std::string check =
        "const seen = (list) => [list.length, list.every((n, i) => n === list[0] + i), list[0], list.at(-1)];"
        " return seen(window.__late.slice(5)).concat(seen(window.__late2));";
    const std::string both = "[" + std::to_string(burst) + ",true,2," + std::to_string(1 + burst) + "," +
                             std::to_string(burst) + ",true,2," + std::to_string(1 + burst) + "]";
    std::string got;
    EXPECT_TRUE(eventually([&] {
        got = page::run_in_page(*g_app, label, check).value_or("");
        return got == both;
    })) << got;

    // After its last handler has gone, the page still counts as listening: nothing is kept for a handler
    // that may never come back, and a new one gets only what is sent after it.
    auto stopped = page::run_in_page(
        *g_app, label, "await window.__stopLate(); await (await window.__late2Stop)(); return true;");
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    ASSERT_TRUE(g_app->emit("test-late", "100").has_value());
    auto again = page::run_in_page(*g_app, label,
                                   "window.__late3 = []; await window.__SHELL__.event.listen('test-late',"
                                   " (e) => window.__late3.push(e.payload)); return window.__late3;");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, "[]");
    ASSERT_TRUE(g_app->emit("test-late", "101").has_value());
    EXPECT_TRUE(eventually([&] {
        got = page::run_in_page(*g_app, label, "return window.__late3;").value_or("");
        return got == "[101]";
    })) << got;
}

// A page closing its own window on what it has seen: refused while an event sent to it is one it has not
// counted, granted once it has; from that moment the label is free, and the next send-or-build of that label
// builds a new window instead of sending into the one that is going.
TEST_F(ShellWebView, APageClosesItsWindowOnWhatItHasSeenAndTheLabelIsFreeAtOnce) {
    const std::string label = "dialog-seen";
    auto params = dialog_spec(label, "seen-message");
    // The listener runs on the main loop as the window leaves the registry: its label is free by then.
    auto closes = std::make_shared<std::atomic<int>>(0);
    auto free_when_told = std::make_shared<std::atomic<bool>>(true);
    params.on_closed = [closes, free_when_told, label] {
        ++*closes;
        if (g_app->has_window(label)) *free_when_told = false;
    };
    // Told once, on the main loop, when its page first shows the window; not when the shell shows it again.
    auto shows = std::make_shared<std::atomic<int>>(0);
    auto visible_when_told = std::make_shared<std::atomic<bool>>(false);
    params.on_shown = [shows, visible_when_told, label] {
        ++*shows;
        *visible_when_told = page::is_visible(*g_app, label);
    };
    ASSERT_TRUE(g_app->build_window(params).has_value());
    ASSERT_TRUE(eventually([&] { return page::is_visible(*g_app, label); }));  // its page has run
    EXPECT_EQ(shows->load(), 1);
    EXPECT_TRUE(visible_when_told->load());
    auto ready = page::run_in_page(*g_app, label,
                                   "window.__pings = []; await window.__SHELL__.event.listen('test-ping',"
                                   " (e) => window.__pings.push(e.payload)); return true;");
    ASSERT_TRUE(ready.has_value()) << ready.error();
    auto sent = g_app->send_or_build("test-ping", "1", params);
    EXPECT_FALSE(sent.built);
    EXPECT_TRUE(sent.result.has_value());
    std::string got;
    EXPECT_TRUE(eventually([&] {
        got = page::run_in_page(*g_app, label, "return window.__pings;").value_or("");
        return got == "[1]";
    })) << got;

    // The count the page had before that event: refused, and the window stays.
    EXPECT_EQ(invoke_from(label, "plugin:window|close", "{label: '" + label + "', seen: 0}"),
              R"(["ok",false])");
    EXPECT_TRUE(g_app->has_window(label));
    auto closed = page::run_in_page(*g_app, label,
                                    "return await window.__SHELL__.window.getCurrentWindow().closeIfSeen();");
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_EQ(*closed, "true");
    EXPECT_FALSE(g_app->has_window(label));
    EXPECT_EQ(closes->load(), 1);
    EXPECT_EQ(shows->load(), 1);  // the ping's send showed it again

    auto built = g_app->send_or_build("test-ping", "2", params);
    EXPECT_TRUE(built.built);
    EXPECT_TRUE(built.result.has_value()) << built.result.error();
    EXPECT_TRUE(g_app->has_window(label));
    // A refused build of a label in use tells no one of a close.
    EXPECT_FALSE(g_app->build_window(params).has_value());
    g_app->close_window(label);
    EXPECT_TRUE(eventually([&] { return !g_app->has_window(label); }));
    EXPECT_TRUE(eventually([&] { return closes->load() == 2; })) << closes->load();
    EXPECT_TRUE(free_when_told->load());
    std::this_thread::sleep_for(200ms);  // the widgets' own destruction tells no one a second time
    EXPECT_EQ(closes->load(), 2);
}

TEST_F(ShellWebView, ALabelInUseIsRefused) {
    auto again = g_app->build_window(dialog_spec("dialog-one", "other"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "a window with label `dialog-one` already exists");
}

// The drag script's channel lives in a script world of its own: the page's scripts cannot post to it.
TEST_F(ShellWebView, TheDragChannelIsOutOfThePagesReach) {
    auto handlers = page::run_in_page(*g_app, "dialog-one",
                                      "const h = window.webkit.messageHandlers;"
                                      " return [typeof h.vorn, typeof h.vornDrag];");
    ASSERT_TRUE(handlers.has_value()) << handlers.error();
    EXPECT_EQ(*handlers, R"(["object","undefined"])");
}

TEST_F(ShellWebView, PagesCannotLeaveTheApplicationOrigin) {
    auto tried =
        page::run_in_page(*g_app, "dialog-one",
                          "const opened = window.open('https://example.com/', '_blank');"
                          " location.href = 'http://127.0.0.1:9/elsewhere'; return opened === null;");
    ASSERT_TRUE(tried.has_value()) << tried.error();
    EXPECT_EQ(*tried, "true");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(page::page_uri(*g_app, "dialog-one").starts_with("vorn://localhost/index.html"));
    EXPECT_EQ(invoke_from("dialog-one", "test_echo", "{}"), R"(["ok",{}])");
}

TEST_F(ShellWebView, APageNeverNavigatesAfterItsFirstLoad) {
    // What content inside a page could do to replace it, each tried in a window of its own; another page of
    // the application is as much out of bounds as a foreign one.
    struct Case {
        std::string name;
        std::string script;  // empty: the web view itself is asked to reload
        std::string frame = "null";
    };
    const std::string meta = "document.body.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" ";
    const std::vector<Case> cases = {
        {"script sets the location", "location.href = 'test-harness.html?from=script';"},
        {"script reloads", "location.reload();"},
        {"history steps on the spot", "history.go(0);"},
        {"meta refresh to itself", meta + "content=\"0\">');"},
        {"meta refresh to another page",
         meta + "content=\"0;url=vorn://localhost/test-harness.html?from=meta\">');"},
        {"form posts",
         "document.body.insertAdjacentHTML('beforeend', '<form method=\"post\" action=\"test-harness.html\">"
         "<input name=\"a\" value=\"1\"><button>Go</button></form>');"
         " document.body.lastElementChild.querySelector('button').click();"},
        {"form gets",
         "document.body.insertAdjacentHTML('beforeend', '<form action=\"notifications.html\">"
         "<input name=\"notification\" value=\"{}\"></form>'); document.body.lastElementChild.submit();"},
        {"plain link clicked",
         "document.body.insertAdjacentHTML('beforeend', '<a href=\"test-harness.html\">x</a>');"
         " document.body.lastElementChild.click();"},
        {"link to a place in the page",
         "document.body.insertAdjacentHTML('beforeend', '<a href=\"#here\">x</a>');"
         " document.body.lastElementChild.click();"},
        {"subframe",
         "document.body.insertAdjacentHTML('beforeend', '<iframe src=\"test-harness.html\"></iframe>');",
         R"("about:blank")"},
        {"shell reload", ""},
    };
    struct Tried {
        std::string label;
        std::string uri;
        std::shared_ptr<std::atomic<int>> loads;
    };
    std::vector<Tried> tried;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string label = "nav-" + std::to_string(i);
        ASSERT_TRUE(g_app->build_window(dialog_spec(label, label + "-message")).has_value()) << cases[i].name;
        // The dialog page shows its window once it has rendered, so its first load is over by then.
        ASSERT_TRUE(eventually([&] { return page::is_visible(*g_app, label); })) << cases[i].name;
        tried.push_back({label, page::page_uri(*g_app, label), page::count_loads(*g_app, label)});
        auto ran = page::run_in_page(*g_app, label,
                                     "window.__firstDocument = true; " + cases[i].script + " return true;");
        ASSERT_TRUE(ran.has_value()) << cases[i].name << ": " << ran.error();
        if (cases[i].script.empty()) page::reload(*g_app, label);
    }
    // Refreshes and submissions happen after a turn of the page's loop; a reload loop would have started many
    // loads by now.
    std::this_thread::sleep_for(1500ms);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Tried& t = tried[i];
        EXPECT_EQ(page::page_uri(*g_app, t.label), t.uri) << cases[i].name;
        EXPECT_EQ(t.loads->load(), 0) << cases[i].name;
        auto state = page::run_in_page(
            *g_app, t.label,
            "const frame = document.querySelector('iframe');"
            " return [window.__firstDocument === true, frame ? frame.contentWindow.location.href : null,"
            " location.hash];");
        ASSERT_TRUE(state.has_value()) << cases[i].name << ": " << state.error();
        EXPECT_EQ(*state, "[true," + cases[i].frame + ",\"\"]") << cases[i].name;
        // The bridge still answers the page that stayed.
        EXPECT_EQ(invoke_from(t.label, "test_echo", "{}"), R"(["ok",{}])") << cases[i].name;
        g_app->close_window(t.label);
    }
    EXPECT_TRUE(eventually([&] {
        for (const Tried& t : tried)
            if (g_app->has_window(t.label)) return false;
        return true;
    }));
}

TEST_F(ShellWebView, BlankTargetLinksGoToTheLinkOpenerAndThePageStays) {
    // The page's invoke is swapped for a recorder so that nothing is handed to a real browser here.
    auto clicked =
        page::run_in_page(*g_app, "dialog-one",
                          "const sent = []; const original = window.__SHELL__.core.invoke;"
                          " window.__SHELL__.core.invoke = (cmd, args) => { sent.push([cmd, args]); return "
                          "Promise.resolve(null); };"
                          " const away = document.createElement('a'); away.href = "
                          "'https://example.com/page'; away.target = '_blank';"
                          " away.append(document.createElement('span'));"
                          " document.body.append(away); away.firstChild.click();"
                          " window.__SHELL__.core.invoke = original; away.remove();"
                          " return sent;");
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    EXPECT_EQ(*clicked, R"([["plugin:shell|open",{"path":"https://example.com/page"}]])");
    EXPECT_TRUE(page::page_uri(*g_app, "dialog-one").starts_with("vorn://localhost/index.html"));
}

// A socket listening on 127.0.0.1 that only counts who connects to it.
class LocalListener {
  public:
    LocalListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~LocalListener() { close(fd_); }
    int port() const { return port_; }
    // Accepts whatever has connected by now and gives how many connections that was in all.
    int connections() {
        while (true) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return accepted_;
            close(client);
            ++accepted_;
        }
    }

  private:
    int fd_;
    int port_ = 0;
    int accepted_ = 0;
};

TEST_F(ShellWebView, ALinkTheOpenerDoesNotTakeConnectsNowhereWhenClicked) {
    LocalListener listener;
    ASSERT_NE(listener.port(), 0);
    ASSERT_TRUE(eventually([] { return page::is_visible(*g_app, "dialog-one"); }));
    {  // the listener sees a connection when one comes
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(probe, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(probe);
        ASSERT_TRUE(eventually([&] { return listener.connections() == 1; }, 5s));
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.port());
    // Each way a click reaches a link; the opener is swapped for a recorder so nothing reaches a browser.
    struct Case {
        std::string name;
        std::string markup;  // inserted into the page; its first element is the link
        std::string click;   // run with `link` and `inner` (the link's first child element, if any)
    };
    const std::vector<Case> cases = {
        {"plain link", "<a href=\"" + address + "/plain\">x</a>", "link.click();"},
        {"element inside a link", "<a href=\"" + address + "/nested\"><span><b>x</b></span></a>",
         "inner.firstChild.click();"},
        {"link into its own frame", "<a href=\"" + address + "/self\" target=\"_self\">x</a>",
         "link.click();"},
        {"click with ctrl and shift held", "<a href=\"" + address + "/modified\">x</a>",
         "link.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ctrlKey: true, "
         "shiftKey: true}));"},
    };
    for (const Case& c : cases) {
        auto ran = page::run_in_page(
            *g_app, "dialog-one",
            "const sent = []; const original = window.__SHELL__.core.invoke;"
            " window.__SHELL__.core.invoke = (cmd, args) => { sent.push(cmd); return Promise.resolve(null); "
            "};"
            " document.body.insertAdjacentHTML('beforeend', '" +
                c.markup +
                "'); const link = document.body.lastElementChild; const inner = link.firstElementChild; " +
                c.click + " window.__SHELL__.core.invoke = original; link.remove(); return sent;");
        ASSERT_TRUE(ran.has_value()) << c.name << ": " << ran.error();
        EXPECT_EQ(*ran, "[]") << c.name;
    }
    // A connection would come at once; this is many times as long.
    std::this_thread::sleep_for(vorn::testing::scaled(1500ms));
    EXPECT_EQ(listener.connections(), 1);  // the probe's alone
    EXPECT_TRUE(page::page_uri(*g_app, "dialog-one").starts_with("vorn://localhost/index.html"));
}

TEST_F(ShellWebView, AWindowClosedBeforeItsPageHasShownItGoesAway) {
    // An answer can close a dialog while its page is still rendering, before the page has shown the window.
    ASSERT_TRUE(g_app->build_window(dialog_spec("dialog-early", "early-message")).has_value());
    g_app->close_window("dialog-early");
    EXPECT_TRUE(eventually([] { return !g_app->has_window("dialog-early"); }));
}

TEST_F(ShellWebView, ClosingTheLastWindowAsksToExitWithoutACode) {
    EXPECT_EQ(invoke_from("dialog-one", "plugin:window|close"), R"(["ok",null])");
    g_app->close_window("dialog-two");
    EXPECT_TRUE(
        eventually([] { return !g_app->has_window("dialog-one") && !g_app->has_window("dialog-two"); }));
    EXPECT_TRUE(eventually([] {
        std::lock_guard lock(g_events_mutex);
        return g_exit_requests.size() == 1;
    }));
    std::lock_guard lock(g_events_mutex);
    ASSERT_EQ(g_exit_requests.size(), 1u);
    EXPECT_FALSE(g_exit_requests[0].has_value());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto context = vorn::shell::run_context_thread(vorn::shell::embedded_page_assets());
    if (!context) {
        std::fprintf(stderr, "context: %s\n", context.error().c_str());
        return 1;
    }
    vorn::shell::Builder builder;
    builder.link_opener = true;
    builder.command_handler = [](vorn::shell::CommandCall& call) {
        if (call.name == "test_echo") {
            call.reply(call.args_json);
            return true;
        }
        if (call.name == "test_fail") {
            // Answered from another thread, as the program's commands are.
            std::thread([reply = call.reply] { reply(std::unexpected(std::string("it failed"))); }).detach();
            return true;
        }
        return false;
    };
    builder.setup = [](vorn::shell::App& app) -> std::expected<void, std::string> {
        std::thread([&app] {
            const int failed = RUN_ALL_TESTS();
            app.exit(failed ? 1 : 0);
        }).detach();
        return {};
    };
    auto app = vorn::shell::gtk::build_app(std::move(builder), std::move(*context));
    if (!app) {
        std::fprintf(stderr, "build: %s\n", app.error().c_str());
        return 1;
    }
    g_app = *app;
    vorn::shell::gtk::run_app(std::move(*app), [](vorn::shell::App&, vorn::shell::RunEvent& event) {
        if (event.kind() != vorn::shell::RunEventKind::ExitRequested) return;
        if (!event.exit_code()) {
            std::lock_guard lock(g_events_mutex);
            g_exit_requests.push_back(event.exit_code());
            event.prevent_exit();  // closing windows does not end the test run
        }
    });
}
