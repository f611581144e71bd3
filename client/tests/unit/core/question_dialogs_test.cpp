#include "core/question_dialogs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sample_messages.hpp"
#include "shell/headless/headless.hpp"

namespace vorn {
namespace {

using shell::headless::HeadlessApp;
using namespace std::chrono_literals;

// Headless pages never show their windows: the opener is not paced unless a test says so.
constexpr auto no_show_wait = 0ms;

QuestionMessage question(std::string id) {
    return sample_question(std::move(id));
}

// The in-memory shell, counting every call made to it; a build may be held until the test lets it go.
class CountingApp : public shell::App {
  public:
    std::expected<void, std::string> build_window(const shell::WindowSpec& params) override {
        ++calls;
        if (hold_builds) {
            building.set_value();
            go_on.get_future().wait();
        }
        return inner->build_window(params);
    }
    bool has_window(std::string_view label) override { return ++calls, inner->has_window(label); }
    void show_window(std::string_view label) override { ++calls, inner->show_window(label); }
    void focus_window(std::string_view label) override { ++calls, inner->focus_window(label); }
    void close_window(std::string_view label) override { ++calls, inner->close_window(label); }
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
        return ++calls, inner->emit(event, payload);
    }
    shell::Delivery send_or_build(std::string_view event, std::string_view payload,
                                  const shell::WindowSpec& params) override {
        return ++calls, inner->send_or_build(event, payload, params);
    }
    void exit(int code) override { ++calls, inner->exit(code); }
    std::expected<void, std::string> create_tray(shell::TraySpec params) override {
        return ++calls, inner->create_tray(std::move(params));
    }

    std::shared_ptr<HeadlessApp> inner = HeadlessApp::create();
    std::atomic<std::size_t> calls{0};
    std::atomic<bool> hold_builds{false};
    std::promise<void> building;
    std::promise<void> go_on;
};

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

std::vector<std::string> built_labels(HeadlessApp& app) {
    std::vector<std::string> labels;
    for (const auto& params : app.built()) labels.push_back(params.label);
    return labels;
}

// A new dialog, and an answer that closes one, take the same shell calls with 10 dialogs open as with 1,000,
// all of whose labels meet: no step asks the shell about the dialogs already open.
TEST(QuestionDialogs, EachStepTakesTheSameShellCallsHoweverManyAreOpen) {
    struct Cost {
        std::size_t show;
        std::size_t answer;
    };
    const auto cost_with_open = [](std::size_t open) {
        CountingApp app;
        QuestionDialogs dialogs(app, 2000, max_pending_question_bytes, no_show_wait);
        for (std::size_t i = 1; i <= open; ++i)
            dialogs.show(question("sameid00-" + std::to_string(i)), false, {});
        EXPECT_TRUE(dialogs.settle());
        EXPECT_EQ(app.inner->open_labels().size(), open);

        const std::size_t before_show = app.calls;
        dialogs.show(question("sameid00-new"), false, {});
        EXPECT_TRUE(dialogs.settle());
        const std::size_t before_answer = app.calls;
        EXPECT_EQ(app.inner->built().back().label, "dialog-sameid00-" + std::to_string(open + 1));
        dialogs.answer(answer_to("sameid00-" + std::to_string(open / 2)));
        EXPECT_TRUE(dialogs.settle());
        EXPECT_EQ(app.inner->open_labels().size(), open);
        return Cost{before_answer - before_show, app.calls - before_answer};
    };
    const Cost few = cost_with_open(10);
    const Cost many = cost_with_open(1000);
    EXPECT_EQ(few.show, 1u);    // the build
    EXPECT_EQ(few.answer, 2u);  // the event to the pages, the close
    EXPECT_EQ(many.show, few.show);
    EXPECT_EQ(many.answer, few.answer);
}

class WaitingQuestions : public ::testing::Test {
  protected:
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    int chimes = 0;
    ChimeStarter chime = [this] { ++chimes; };

    std::string settled_output(QuestionDialogs& dialogs) {
        EXPECT_TRUE(dialogs.settle());
        return ::testing::internal::GetCapturedStderr();
    }
};

// Past the bound, questions wait in order of arrival: a copy of a waiting question is not doubled, an answer
// from another device takes one off without a dialog, and each dialog that closes, whether closed by the
// person or answered here, makes room for the oldest still waiting, with its chime.
TEST_F(WaitingQuestions, WaitInOrderAndOpenAsDialogsClose) {
    QuestionDialogs dialogs(*app, 2, max_pending_question_bytes, no_show_wait);
    ::testing::internal::CaptureStderr();
    for (const char* id : {"q1", "q2", "q3", "q4", "q5", "q3"}) dialogs.show(question(id), false, chime);
    // The line about the wait comes from this thread, the others from the dialogs' own: in either order.
    const std::string began = settled_output(dialogs);
    EXPECT_EQ(sorted_lines(began), (std::vector<std::string>{
                                       "2 question dialogs are open: later questions wait for one to close, "
                                       "the oldest first",
                                       "Dialog window created: dialog-q1",
                                       "Dialog window created: dialog-q2",
                                   }));
    EXPECT_EQ(dialogs.waiting_count(), 3u);
    EXPECT_EQ(chimes, 2);

    dialogs.answer(answer_to("q4"));  // from another device, while it waits
    ASSERT_TRUE(dialogs.settle());
    EXPECT_EQ(app->events().size(), 1u);
    EXPECT_EQ(app->events()[0].event, "dismiss-question");
    EXPECT_EQ(dialogs.waiting_count(), 2u);

    app->close_window("dialog-q1");  // by the person
    ASSERT_TRUE(dialogs.settle());
    dialogs.answer(answer_to("q2"));  // here
    ASSERT_TRUE(dialogs.settle());
    EXPECT_EQ(built_labels(*app),
              (std::vector<std::string>{"dialog-q1", "dialog-q2", "dialog-q3", "dialog-q5"}));
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-q3", "dialog-q5"}));
    EXPECT_EQ(chimes, 4);
    EXPECT_EQ(dialogs.waiting_count(), 0u);

    // Arriving again while its dialog is open: refused as a label in use, chime and all.
    ::testing::internal::CaptureStderr();
    dialogs.show(question("q5"), false, chime);
    EXPECT_EQ(settled_output(dialogs),
              "Failed to create dialog window: a window with label `dialog-q5` already exists\n");
    EXPECT_EQ(chimes, 5);

    // The wait is told again when it begins again; questions within the bound open at once and quietly.
    ::testing::internal::CaptureStderr();
    dialogs.show(question("q6"), false, chime);
    const std::string told = settled_output(dialogs);
    EXPECT_NE(told.find("2 question dialogs are open"), std::string::npos) << told;
    app->close_window("dialog-q3");
    ASSERT_TRUE(dialogs.settle());
    ::testing::internal::CaptureStderr();
    app->close_window("dialog-q5");
    dialogs.show(question("q7"), false, {});
    EXPECT_EQ(settled_output(dialogs), "Dialog window created: dialog-q7\n");
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-q6", "dialog-q7"}));
}

// What waits is bounded in bytes: past it the oldest waiting questions are left out, and a line says how
// many.
TEST_F(WaitingQuestions, PastTheirByteBoundTheOldestWaitingAreLeftOut) {
    const std::size_t one = write_question_message(question("w0")).size() + 2 + kept_question_overhead_bytes;
    QuestionDialogs dialogs(*app, 1, one * 3, no_show_wait);
    dialogs.show(question("w0"), false, {});
    ASSERT_TRUE(dialogs.settle());
    ::testing::internal::CaptureStderr();
    for (int i = 1; i <= 6; ++i) dialogs.show(question("w" + std::to_string(i)), false, {});
    // Told as they are left out, in one line or a few.
    const std::string out = settled_output(dialogs);
    const std::regex report(
        "Left out the ([0-9]+) oldest question\\(s\\) waiting for a dialog: those waiting "
        "passed " +
        std::to_string(one * 3) + " bytes");
    std::size_t left_out = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), report), end; it != end; ++it)
        left_out += std::stoul((*it)[1]);
    EXPECT_EQ(left_out, 3u) << out;
    EXPECT_EQ(dialogs.waiting_count(), 3u);
    for (const char* label : {"dialog-w0", "dialog-w4", "dialog-w5", "dialog-w6"}) {
        ASSERT_TRUE(app->has_window(label)) << label;
        app->close_window(label);
        ASSERT_TRUE(dialogs.settle());
    }
    EXPECT_EQ(built_labels(*app),
              (std::vector<std::string>{"dialog-w0", "dialog-w4", "dialog-w5", "dialog-w6"}));
}

// The opener builds one dialog at a time: the next only once the last has shown its window or gone, so
// that their pages do not all render at once; a page that never shows holds the next back only as long as
// the wait. Headless pages show only when told to.
TEST_F(WaitingQuestions, EachDialogWaitsForThoseBeforeToShowOrGo) {
    // Waits for the count, then says whether it went no further.
    const auto built_count_is = [&](std::size_t count) {
        return app->wait_until([count](HeadlessApp& a) { return a.built().size() >= count; }, 30s) &&
               app->built().size() == count;
    };
    {
        QuestionDialogs dialogs(*app, max_open_dialogs, max_pending_question_bytes, 1h, 1);
        for (const char* id : {"p1", "p2", "p3", "p4"}) dialogs.show(question(id), false, chime);
        ASSERT_TRUE(built_count_is(1));
        EXPECT_FALSE(dialogs.settle(300ms));  // still waiting for the first page to show
        EXPECT_EQ(built_labels(*app), std::vector<std::string>{"dialog-p1"});
        EXPECT_EQ(chimes, 1);  // each chime as its dialog is built

        app->show_window("dialog-p1");
        ASSERT_TRUE(built_count_is(2));
        app->show_window("dialog-p1");    // no second show for it
        dialogs.answer(answer_to("p2"));  // gone before it showed
        ASSERT_TRUE(built_count_is(3));
        app->close_window("dialog-p3");
        ASSERT_TRUE(built_count_is(4));
        EXPECT_EQ(dialogs.waiting_count(), 0u);
        EXPECT_EQ(chimes, 4);
        // Stopped while it waits for the last page: the stop wakes it.
    }
    {
        // Two pages may render at once: the third waits for either to show.
        QuestionDialogs dialogs(*app, max_open_dialogs, max_pending_question_bytes, 1h, 2);
        for (const char* id : {"r1", "r2", "r3"}) dialogs.show(question(id), false, {});
        ASSERT_TRUE(built_count_is(6));
        EXPECT_FALSE(dialogs.settle(300ms));
        app->show_window("dialog-r2");
        ASSERT_TRUE(built_count_is(7));
    }
    QuestionDialogs dialogs(*app, max_open_dialogs, max_pending_question_bytes, 50ms, 1);
    for (const char* id : {"n1", "n2", "n3"}) dialogs.show(question(id), false, {});
    ASSERT_TRUE(dialogs.settle());  // none shows: each wait runs out
    EXPECT_EQ(built_labels(*app),
              (std::vector<std::string>{"dialog-p1", "dialog-p2", "dialog-p3", "dialog-p4", "dialog-r1",
                                        "dialog-r2", "dialog-r3", "dialog-n1", "dialog-n2", "dialog-n3"}));
}

// An answer that comes while its dialog is being built closes it once built; the room it held goes to the
// next waiting question.
TEST(QuestionDialogs, AnAnswerDuringTheBuildClosesTheDialogOnceBuilt) {
    CountingApp app;
    app.hold_builds = true;
    QuestionDialogs dialogs(app, 1, max_pending_question_bytes, no_show_wait);
    dialogs.show(question("early"), false, {});
    app.building.get_future().wait();
    dialogs.show(question("later"), false, {});
    dialogs.answer(answer_to("early"));
    app.hold_builds = false;
    app.go_on.set_value();
    ASSERT_TRUE(dialogs.settle());
    EXPECT_EQ(built_labels(*app.inner), (std::vector<std::string>{"dialog-early", "dialog-later"}));
    EXPECT_EQ(app.inner->open_labels(), std::vector<std::string>{"dialog-later"});
}

}  // namespace
}  // namespace vorn
