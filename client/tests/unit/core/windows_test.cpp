#include "core/windows.hpp"

#include <gtest/gtest.h>

#include "core/question_dialogs.hpp"
#include "sample_messages.hpp"

#include <string>
#include <vector>

#include "shell/headless/headless.hpp"

namespace vorn {
namespace {

using shell::headless::ActionRecord;
using shell::headless::EventRecord;
using shell::headless::HeadlessApp;
using shell::headless::WindowAction;

TEST(DialogLabel, FirstEightBytesCutBeforeASplitCharacter) {
    struct Case {
        std::string id;
        std::string label;
    };
    const std::vector<Case> cases = {
        {"3f2a9c1e-7b4d-4e8a-9f00-123456789abc", "dialog-3f2a9c1e"},
        {"short", "dialog-short"},
        {"", "dialog-"},
        {"abcdefgh", "dialog-abcdefgh"},
        {"abcdefg\xC3\xA9xyz", "dialog-abcdefg"},        // byte 8 is inside the two-byte character
        {"abcdef\xC3\xA9xyz", "dialog-abcdef\xC3\xA9"},  // the character ends at byte 8
        {"abcdef\xE2\x82\xAC", "dialog-abcdef"},         // a three-byte character over the cut
        {"abcdefg\xC3\xA9", "dialog-abcdefg"},
        // Control characters and stray bytes of the cut part are written out; the label keeps no NUL.
        {std::string("\0abcdefgh", 9), "dialog-\\x00abcdefg"},
        {"a\nb\x1b[31mzz", "dialog-a\\nb\\x1b[31m"},
        {"abcdef\xC2\x85x", "dialog-abcdef\\u{85}"},  // a C1 control that ends at byte 8
        {"abcdefg\xC2\x85", "dialog-abcdefg"},        // and one that byte 8 would split
        {"ab\xFF\xE2\x80\xAE"
         "cdef",
         "dialog-ab\\xff\\u{202e}cd"},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog_label(c.id), c.label) << c.label;
}

TEST(PercentEncode, KeepsUnreservedAsciiAndEncodesEveryOtherByte) {
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode("{\"a\":\"b&c%d#e f/+\"}"), "%7B%22a%22%3A%22b%26c%25d%23e%20f%2F%2B%22%7D");
    EXPECT_EQ(percent_encode("\xC3\xA9\x7F"), "%C3%A9%7F");
    EXPECT_EQ(percent_encode(std::string("\0\n", 2)), "%00%0A");
}

// The in-memory shell tells a window's close listener once, whoever closes it, and its first-show listener
// once, the first time the window is shown by anyone (built visible, asked to show, sent to and shown),
// never after its close; each after letting go of its lock: the listener may ask the shell about the label,
// which is free by then when it closed.
TEST(HeadlessShell, AWindowsCloseAndFirstShowListenersAreCalledOnceOutsideItsLock) {
    auto app = HeadlessApp::create();
    std::vector<std::string> told;
    const auto window = [&](std::string label, bool visible = false) {
        shell::WindowSpec params;
        params.label = label;
        params.visible = visible;
        params.on_closed = [&, label] {
            told.push_back(label + (app->has_window(label) ? " open" : " free"));
        };
        params.on_shown = [&, label] {
            told.push_back(label + (app->has_window(label) ? " shown" : " shown while gone"));
        };
        return params;
    };
    ASSERT_TRUE(app->build_window(window("a")).has_value());
    ASSERT_TRUE(app->build_window(window("b")).has_value());
    ASSERT_TRUE(app->build_window(window("c", true)).has_value());
    ASSERT_TRUE(app->build_window(window("d")).has_value());
    EXPECT_FALSE(
        app->build_window(window("a", true)).has_value());  // refused: its listeners are never called
    app->show_window("a");
    app->show_window("a");
    app->show_window("c");
    EXPECT_FALSE(app->send_or_build("e", "null", window("b")).built);
    app->close_window("a");
    app->close_window("a");
    EXPECT_TRUE(app->close_if_seen("b", 0));
    app->close_window("d");
    app->show_window("d");
    EXPECT_EQ(told,
              (std::vector<std::string>{"c shown", "a shown", "b shown", "a free", "b free", "d free"}));
}

class WindowSteps : public ::testing::Test {
  protected:
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    VornConfig config{.topicId = "t",
                      .ntfyUrl = "http://127.0.0.1:1",
                      .deviceName = "dev",
                      .soundEnabled = false,
                      .encryptionKey = {}};
    QuestionDialogs dialogs{*app, max_open_dialogs, max_pending_question_bytes, std::chrono::milliseconds(0)};
    int chimes = 0;
    ChimeStarter chime = [this] { ++chimes; };

    // The dialogs' steps, each waited for: the dialogs build on a thread of their own.
    void show_question(const QuestionMessage& question, bool was_encrypted) {
        dialogs.show(question, was_encrypted, config.soundEnabled ? chime : ChimeStarter{});
        ASSERT_TRUE(dialogs.settle());
    }
    void answer(const AnswerMessage& answer) {
        dialogs.answer(answer);
        ASSERT_TRUE(dialogs.settle());
    }
};

TEST_F(WindowSteps, QuestionDialogIsBuiltHiddenOnTopWithTheQuestionInItsAddress) {
    const QuestionMessage q = sample_question("3f2a9c1e-7b4d-4e8a-9f00-123456789abc");
    ::testing::internal::CaptureStderr();
    show_question(q, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Dialog window created: dialog-3f2a9c1e\n");
    ASSERT_EQ(app->built().size(), 1u);
    const shell::WindowSpec params = app->built()[0];
    EXPECT_EQ(params.label, "dialog-3f2a9c1e");
    EXPECT_EQ(params.url,
              "index.html?question=" + percent_encode(write_question_message(q)) + "&encrypted=true");
    EXPECT_EQ(params.title, "VORN");
    EXPECT_EQ(params.width, 768);
    EXPECT_EQ(params.height, 768);
    EXPECT_TRUE(params.resizable && params.always_on_top && params.focused && params.centered);
    EXPECT_FALSE(params.visible || params.decorations || params.transparent);
    EXPECT_EQ(chimes, 0);
    EXPECT_TRUE(app->events().empty());
}

TEST_F(WindowSteps, LabelInUseIsReportedAndTheChimeStillStarts) {
    config.soundEnabled = true;
    show_question(sample_question("abcdefgh-1"), false);
    ::testing::internal::CaptureStderr();
    show_question(sample_question("abcdefgh-1"), false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to create dialog window: a window with label `dialog-abcdefgh` already exists\n");
    EXPECT_EQ(chimes, 2);
    EXPECT_EQ(app->built().size(), 1u);
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=false"));
}

TEST_F(WindowSteps, QuestionsWhoseLabelsMeetEachGetADialogAndAnAnswerClosesOnlyItsOwn) {
    const std::string deploy = "release-2024-deploy";
    const std::string rollback = "release-2024-rollback";
    const std::string hotfix = "release-2024-hotfix";
    ::testing::internal::CaptureStderr();
    for (const std::string& id : {deploy, rollback, hotfix}) show_question(sample_question(id), false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dialog window created: dialog-release-\n"
              "Dialog window created: dialog-release--2\n"
              "Dialog window created: dialog-release--3\n");

    answer(answer_to(rollback));
    EXPECT_EQ(app->actions(), (std::vector<ActionRecord>{{WindowAction::Close, "dialog-release--2"}}));
    // The freed label goes to the next question that needs one; the answer to the question that held it
    // before does not close the newcomer.
    show_question(sample_question("release-2024-revert"), false);
    EXPECT_EQ(app->built().back().label, "dialog-release--2");
    answer(answer_to(rollback));
    answer(answer_to(deploy));
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-release--2", "dialog-release--3"}));
    EXPECT_EQ(app->actions().back(), (ActionRecord{WindowAction::Close, "dialog-release-"}));
}

TEST_F(WindowSteps, TheSameQuestionAgainNeverOpensASecondDialog) {
    show_question(sample_question("abcdefgh-1"), false);
    show_question(sample_question("abcdefgh-2"), false);
    // Its page closes the first dialog: the second question still has its own open, under the longer label.
    app->close_window("dialog-abcdefgh");
    ::testing::internal::CaptureStderr();
    show_question(sample_question("abcdefgh-2"), false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to create dialog window: a window with label `dialog-abcdefgh-2` already exists\n");
    EXPECT_EQ(app->open_labels(), std::vector<std::string>{"dialog-abcdefgh-2"});

    // A window this record did not open keeps its label too.
    shell::WindowSpec other;
    other.label = "dialog-zzzzzzzz";
    ASSERT_TRUE(app->build_window(other).has_value());
    show_question(sample_question("zzzzzzzz"), false);
    EXPECT_EQ(app->built().back().label, "dialog-zzzzzzzz-2");
}

TEST_F(WindowSteps, AnswerTellsEveryPageThenClosesItsDialog) {
    show_question(sample_question("abcdefg\xC3\xA9"), false);
    const AnswerMessage reply = answer_to("abcdefg\xC3\xA9");
    answer(reply);
    EXPECT_EQ(app->events(), (std::vector<EventRecord>{{"dismiss-question", write_answer_message(reply)}}));
    EXPECT_EQ(app->actions(), (std::vector<ActionRecord>{{WindowAction::Close, "dialog-abcdefg"}}));
    EXPECT_TRUE(app->open_labels().empty());

    // No dialog open: the event goes out all the same, nothing is closed.
    answer(reply);
    EXPECT_EQ(app->events().size(), 2u);
    EXPECT_EQ(app->actions().size(), 1u);
}

TEST_F(WindowSteps, FirstNotificationBuildsTheWindowLaterOnesAreEvents) {
    ::testing::internal::CaptureStderr();
    show_notification(*app, R"({"_wasEncrypted":false,"body":"b & c"})");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Notifications window created\n");
    ASSERT_EQ(app->built().size(), 1u);
    EXPECT_EQ(app->built()[0].label, "notifications");
    EXPECT_EQ(app->built()[0].title, "Notifications");
    EXPECT_EQ(app->built()[0].width, 400);
    EXPECT_EQ(app->built()[0].height, 500);
    EXPECT_EQ(
        app->built()[0].url,
        "notifications.html?notification=%7B%22_wasEncrypted%22%3Afalse%2C%22body%22%3A%22b%20%26%20c%22%7D");
    EXPECT_TRUE(app->events().empty());

    show_notification(*app, R"({"n":2})");
    EXPECT_EQ(app->events(), (std::vector<EventRecord>{{"add-notification", R"("{\"n\":2}")"}}));
    EXPECT_EQ(app->actions(), (std::vector<ActionRecord>{{WindowAction::Show, "notifications"},
                                                         {WindowAction::Focus, "notifications"}}));
    EXPECT_EQ(app->built().size(), 1u);
}

// The notifications page and a dialog page listen only once their scripts have run: what was sent before
// waits for each, and reaches it when it listens.
TEST_F(WindowSteps, EventsSentWhileAPageLoadsReachItWhenItListens) {
    show_notification(*app, R"({"n":1})");
    show_question(sample_question("q1"), false);
    show_notification(*app, R"({"n":2})");
    remove_notification(*app, "n1");
    show_notification(*app, R"({"n":3})");
    answer(answer_to("q2"));
    EXPECT_TRUE(app->delivered("notifications").empty());

    app->listen("notifications", "add-notification");
    const EventRecord second{"add-notification", R"("{\"n\":2}")"};
    const EventRecord third{"add-notification", R"("{\"n\":3}")"};
    const EventRecord removal{"remove-notification", "\"n1\""};
    EXPECT_EQ(app->delivered("notifications"), (std::vector<EventRecord>{second, third}));
    app->listen("notifications", "remove-notification");
    show_notification(*app, R"({"n":4})");
    EXPECT_EQ(app->delivered("notifications"),
              (std::vector<EventRecord>{second, third, removal, {"add-notification", R"("{\"n\":4}")"}}));

    // The dialog got the other question's answer when it listened. Each window kept only the events its page
    // handles: nothing is left for the notifications window, and the dialog kept no notification event.
    app->listen("dialog-q1", "dismiss-question");
    EXPECT_EQ(app->delivered("dialog-q1"),
              (std::vector<EventRecord>{{"dismiss-question", write_answer_message(answer_to("q2"))}}));
    EXPECT_TRUE(app->kept("notifications").empty());
    EXPECT_TRUE(app->kept("dialog-q1").empty());
    EXPECT_EQ(app->built()[0].events, (std::vector<std::string>{"add-notification", "remove-notification"}));
    EXPECT_EQ(app->built()[1].events, (std::vector<std::string>{"dismiss-question"}));

    // An answer closes its own dialog at once: what waited for that page goes with it.
    answer(answer_to("q1"));
    EXPECT_TRUE(app->kept("dialog-q1").empty());
    app->listen("dialog-q1", "add-notification");
    EXPECT_TRUE(app->delivered("dialog-q1").empty());
}

TEST_F(WindowSteps, DismissalsReachPagesOnlyWhileTheNotificationsWindowExists) {
    ::testing::internal::CaptureStderr();
    remove_notification(*app, "n1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(app->events().empty());

    show_notification(*app, "{}");
    remove_notification(*app, "n1");
    EXPECT_EQ(app->events(), (std::vector<EventRecord>{{"remove-notification", "\"n1\""}}));
}

TEST_F(WindowSteps, ShellFailuresArePrintedAndTheStepGoesOn) {
    show_notification(*app, "{}");
    show_question(sample_question("q1"), false);
    app->fail_emits("no pages");
    ::testing::internal::CaptureStderr();
    show_notification(*app, "{}");
    remove_notification(*app, "n1");
    answer(AnswerMessage{.type = "answer",
                         .messageId = "a",
                         .questionId = "q1",
                         .timestamp = 1,
                         .respondedFrom = "d",
                         .selectedValues = {},
                         .otherText = {},
                         .skipped = true,
                         .subAnswers = {}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to emit add-notification: no pages\n"
              "Failed to emit remove-notification: no pages\n"
              "Failed to emit dismiss-question: no pages\n");
    // The notifications window is still shown and focused, and the dialog still closed.
    EXPECT_EQ(app->actions(), (std::vector<ActionRecord>{{WindowAction::Show, "notifications"},
                                                         {WindowAction::Focus, "notifications"},
                                                         {WindowAction::Close, "dialog-q1"}}));
    app->close_window("notifications");
    app->fail_builds("shell gone");
    ::testing::internal::CaptureStderr();
    show_notification(*app, "{}");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to create notifications window: shell gone\n");
}

// The notifications page closes its window once its list has stayed empty, deciding on what it has seen
// while a notification may be on its way. Every order of "the page looks", "a notification is sent" and "the
// page asks to close" ends with the notification shown once: refused while it is unseen, or in a new window
// once the close has been granted.
TEST_F(WindowSteps, ANotificationMeetingTheWindowsCloseIsShownOnce) {
    const auto seen = [&] { return app->delivered("notifications").size(); };
    const auto open_listening = [&](std::string_view first) {
        show_notification(*app, first);
        app->listen("notifications", "add-notification");
        app->listen("notifications", "remove-notification");
    };
    const EventRecord second{"add-notification", R"("{\"n\":2}")"};

    // Looked, then the notification came, then the close was asked on the stale count: refused, the page has
    // it; on a fresh look the close is granted.
    open_listening(R"({"n":1})");
    const auto looked = seen();
    show_notification(*app, R"({"n":2})");
    EXPECT_FALSE(app->close_if_seen("notifications", looked));
    EXPECT_EQ(app->delivered("notifications"), std::vector<EventRecord>{second});
    EXPECT_TRUE(app->close_if_seen("notifications", seen()));
    EXPECT_TRUE(app->open_labels().empty());

    // Granted first: the label is free at once, so the notification builds a new window holding it, and no
    // event goes anywhere.
    open_listening(R"({"n":1})");
    const auto before = app->events().size();
    EXPECT_TRUE(app->close_if_seen("notifications", seen()));
    ::testing::internal::CaptureStderr();
    show_notification(*app, R"({"n":2})");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Notifications window created\n");
    EXPECT_EQ(app->events().size(), before);
    EXPECT_EQ(app->built().back().url, notifications_address(R"({"n":2})"));

    // A notification still kept for a page that has not listened yet holds the window open as well.
    app->close_window("notifications");
    show_notification(*app, R"({"n":1})");
    show_notification(*app, R"({"n":2})");
    EXPECT_FALSE(app->close_if_seen("notifications", 0));
    app->listen("notifications", "add-notification");
    EXPECT_EQ(app->delivered("notifications"), std::vector<EventRecord>{second});
    EXPECT_TRUE(app->close_if_seen("notifications", seen()));
    EXPECT_FALSE(app->close_if_seen("notifications", 0));  // gone: nothing more to grant
}

}  // namespace
}  // namespace vorn
