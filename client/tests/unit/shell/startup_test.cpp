// The start-up functions against a recording application: the tray's menu, the run callback's exit
// decisions and the quit path, and the context thread's stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>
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
