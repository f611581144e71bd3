// The start-up functions against a recording application: the tray's menu, the run callback's exit
// decisions and the quit path, the start-up hook under a thread limit, and the context thread's stack.
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/context_thread.hpp"
#include "app/startup.hpp"

namespace {

using vorn::shell::RunEvent;
using vorn::shell::RunEventKind;

class RecordingApp : public vorn::shell::App {
  public:
    std::expected<void, std::string> build_window(const vorn::shell::WindowSpec&) override { return {}; }
    bool has_window(std::string_view) override { return false; }
    void show_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    void close_window(std::string_view) override {}
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
    vorn::shell::Delivery send_or_build(std::string_view, std::string_view,
                                        const vorn::shell::WindowSpec&) override {
        return {};
    }
    void exit(int code) override { exits.push_back(code); }
    std::expected<void, std::string> create_tray(vorn::shell::TraySpec params) override {
        tray = std::move(params);
        return {};
    }

    std::vector<int> exits;
    std::optional<vorn::shell::TraySpec> tray;
};

bool prevented(RecordingApp& app, RunEvent event) {
    vorn::on_run_event(app, event);
    return event.exit_prevented();
}

TEST(SetupTray, BuildsTheIconTooltipAndThreeItemMenu) {
    RecordingApp app;
    ASSERT_TRUE(vorn::setup_tray(app).has_value());
    ASSERT_TRUE(app.tray.has_value());
    const auto& tray = *app.tray;
    EXPECT_EQ(tray.tooltip, "VORN - Quorvane");
    EXPECT_EQ(tray.icon.width, 512);
    EXPECT_EQ(tray.icon.height, 512);
    ASSERT_EQ(tray.menu.size(), 3u);
    struct Expected {
        const char* id;
        const char* text;
        bool enabled;
    };
    const Expected items[] = {
        {"status", "VORN \xE2\x80\x94 Connected", false}, {"sep", "---", false}, {"quit", "Quit", true}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tray.menu[i].id, items[i].id);
        EXPECT_EQ(tray.menu[i].text, items[i].text);
        EXPECT_EQ(tray.menu[i].enabled, items[i].enabled);
    }
    EXPECT_EQ(tray.menu[0].text.size(), 18u);
    EXPECT_TRUE(static_cast<bool>(tray.on_menu));
}

// The quit flag is process-wide and set only once, so the whole path runs in one test, in order.
TEST(Quitting, OnlyQuitEndsAndOnlyAfterItExitsGoThrough) {
    RecordingApp app;
    ASSERT_FALSE(vorn::quitting.load());

    // While not quitting: both kinds of exit request are refused; other events are left alone.
    EXPECT_TRUE(prevented(app, RunEvent(RunEventKind::ExitRequested)));
    EXPECT_TRUE(prevented(app, RunEvent(RunEventKind::ExitRequested, 0)));
    EXPECT_TRUE(prevented(app, RunEvent(RunEventKind::ExitRequested, 3)));
    EXPECT_FALSE(prevented(app, RunEvent(RunEventKind::Ready)));
    EXPECT_FALSE(prevented(app, RunEvent(RunEventKind::Other)));

    // Ids other than exactly "quit" do nothing.
    for (const char* id : {"Quit", " quit", "quit ", "QUIT", "status", "sep", ""}) {
        vorn::on_tray_menu_event(app, {id});
        EXPECT_FALSE(vorn::quitting.load()) << '"' << id << '"';
    }
    EXPECT_TRUE(app.exits.empty());

    // "quit" sets the flag, then asks for exit code 0.
    vorn::on_tray_menu_event(app, {"quit"});
    EXPECT_TRUE(vorn::quitting.load());
    EXPECT_EQ(app.exits, std::vector<int>{0});

    EXPECT_FALSE(prevented(app, RunEvent(RunEventKind::ExitRequested, 0)));
    EXPECT_FALSE(prevented(app, RunEvent(RunEventKind::ExitRequested)));
}

// Lets this process start no more threads, through the system's own per-user limit. The limit does not bind
// root, so root first becomes the unprivileged "nobody"; any other user already runs this process, which
// counts against a limit of one.
[[nodiscard]] bool limit_to_one_thread() {
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        return false;
    }
    const rlimit one{1, 1};
    return setrlimit(RLIMIT_NPROC, &one) == 0;
}

// In a child process: limits threads, checks that the limit holds, then runs the start-up hook. Ends with
// code 1 and the hook's error on standard error when the hook reports one, as the shell ends start-up.
void run_setup_without_threads() {
    if (!limit_to_one_thread()) {
        std::fprintf(stderr, "the thread limit could not be set\n");
        std::_Exit(3);
    }
    try {
        std::thread([] {}).join();
        std::fprintf(stderr, "the thread limit did not hold\n");
        std::_Exit(3);
    } catch (const std::system_error&) {
    }
    auto app = std::make_shared<RecordingApp>();
    const auto ready = vorn::setup_app(*app);
    if (ready) std::_Exit(0);
    std::fprintf(stderr, "%s (tray made: %s)\n", ready.error().c_str(), app->tray ? "yes" : "no");
    std::_Exit(1);
}

TEST(SetupApp, ASubscriptionThreadTheSystemRefusesFailsStartUpWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_setup_without_threads(), testing::ExitedWithCode(1),
        "^could not start the subscription: Resource temporarily unavailable \\(tray made: yes\\)\n$");
}

TEST(ContextThread, RunsTheBodyOnAnEightMebibyteStackAndWaits) {
    std::size_t stack = 0;
    bool other_thread = false;
    const auto caller = pthread_self();
    auto ran = vorn::run_on_large_stack([&] {
        other_thread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(ContextThread, ReportsAThreadThatCannotStart) {
    // A stack size below the minimum is refused by the system.
    auto ran = vorn::run_on_large_stack([] {}, 1);
    ASSERT_FALSE(ran.has_value());
    EXPECT_TRUE(ran.error().starts_with("unable to create thread with 8MiB stack: ")) << ran.error();
    EXPECT_TRUE(ran.error().ends_with(" (os error 22)")) << ran.error();
}

}  // namespace
