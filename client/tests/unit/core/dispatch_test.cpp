#include "core/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/windows.hpp"
#include "model/crypto.hpp"
#include "model/json/writer.hpp"
#include "shell/headless/headless.hpp"

namespace vorn {
namespace {

using shell::headless::EventRecord;
using shell::headless::HeadlessApp;

const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string question_json(const std::string& id, const std::string& type = "question") {
    return R"({"type":")" + type + R"(","messageId":")" + id +
           R"(","timestamp":1,"repo":null,"context":"c","question":"q?","options":[],"allowMultiple":false,"allowOther":true})";
}
std::string answer_json(const std::string& question_id) {
    return R"({"type":"answer","messageId":"a-)" + question_id + R"(","questionId":")" + question_id +
           R"(","timestamp":2,"respondedFrom":"phone","selectedValues":["yes"],"skipped":false})";
}
const std::string notification_json =
    R"({"type":"notification","messageId":"n1","timestamp":7,"title":"T","body":"B"})";
const std::string dismissal_json =
    R"({"type":"dismiss_notification","messageId":"d1","timestamp":8,"notificationId":"n1","dismissedFrom":"phone"})";

// A server event carrying `message` as its published text.
std::string event_line(const std::string& message) {
    std::string line = R"({"id":"x1","time":1,"event":"message","topic":"t","message":)";
    json::write_string(line, message);
    return line + "}";
}

class Dispatch : public ::testing::Test {
  protected:
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    VornConfig config{.topicId = "t",
                      .ntfyUrl = "http://127.0.0.1:1",
                      .deviceName = "dev",
                      .soundEnabled = true,
                      .encryptionKey = key};
    DialogLabels dialogs;
    int chimes = 0;
    ChimeStarter chime = [this] { ++chimes; };

    std::string dispatch(const std::string& line) {
        ::testing::internal::CaptureStderr();
        dispatch_line(*app, dialogs, config, line, chime);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Dispatch, LinesOfNoKnownKindDoNothingAtAll) {
    std::string missing_allow_other = question_json("q1");
    missing_allow_other.erase(missing_allow_other.find(R"(,"allowOther":true)"), 18);
    const std::vector<std::string> lines = {
        R"({"id":"k","time":1,"event":"keepalive","topic":"t"})",
        R"({"id":"k","event":"message","message":5})",
        R"({"id":"k","event":"message","message":{"type":"question"}})",
        R"(["message"])",
        "not json at all",
        event_line("plain words, not JSON"),
        event_line(question_json("q1", "Question")),
        event_line(missing_allow_other),
        event_line(R"({"type":"answer",)" + answer_json("q1").substr(1)),  // `type` twice
    };
    for (const std::string& line : lines) EXPECT_EQ(dispatch(line), "") << line;
    EXPECT_TRUE(app->built().empty());
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(chimes, 0);
}

TEST_F(Dispatch, QuestionChimesAndOpensItsDialog) {
    EXPECT_EQ(dispatch(event_line(question_json("3f2a9c1e-aaaa"))),
              "Received question: 3f2a9c1e-aaaa\nDialog window created: dialog-3f2a9c1e\n");
    EXPECT_EQ(chimes, 1);
    ASSERT_EQ(app->open_labels(), std::vector<std::string>{"dialog-3f2a9c1e"});
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=false"));

    config.soundEnabled = false;
    dispatch(event_line(question_json("other")));
    EXPECT_EQ(chimes, 1);
}

TEST_F(Dispatch, TypeDecidesTheKindWhateverElseTheTextHolds) {
    // Reads as a question too (it has every question key), but says it is an answer.
    std::string text = answer_json("q1");
    text.insert(text.size() - 1,
                R"(,"context":"c","question":"q","options":[],"allowMultiple":false,"allowOther":true)");
    EXPECT_EQ(dispatch(event_line(text)), "Received answer for question q1: from phone\n");
    ASSERT_EQ(app->events().size(), 1u);
    EXPECT_EQ(app->events()[0].event, "dismiss-question");
    EXPECT_TRUE(app->built().empty());
}

TEST_F(Dispatch, NotificationChimesThenReachesTheNotificationsWindow) {
    EXPECT_EQ(dispatch(event_line(notification_json)),
              "Received notification: n1\nNotifications window created\n");
    EXPECT_EQ(chimes, 1);
    const std::string payload =
        R"({"_wasEncrypted":false,"body":"B","messageId":"n1","timestamp":7,"title":"T","type":"notification"})";
    EXPECT_EQ(app->built()[0].url, notifications_address(payload));

    EXPECT_EQ(dispatch(event_line(dismissal_json)), "Received dismiss for notification n1: from phone\n");
    EXPECT_EQ(app->events(), (std::vector<EventRecord>{{"remove-notification", "\"n1\""}}));
}

TEST_F(Dispatch, NotificationPayloadAddsTheFlagInKeyOrder) {
    NotificationMessage n{.type = "notification",
                          .messageId = "n2",
                          .timestamp = 18446744073709551615u,
                          .title = "Ti\"tle",
                          .body = "line\nbreak",
                          .context = "ctx"};
    EXPECT_EQ(build_notification_payload(n, true),
              R"({"_wasEncrypted":true,"body":"line\nbreak","context":"ctx","messageId":"n2",)"
              R"("timestamp":18446744073709551615,"title":"Ti\"tle","type":"notification"})");
}

TEST_F(Dispatch, EncryptedMessagesCarryTheirFlagToTheirWindows) {
    dispatch(event_line(*encrypt_message(question_json("q-enc"), key)));
    dispatch(event_line(*encrypt_message(notification_json, key)));
    ASSERT_EQ(app->built().size(), 2u);
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=true"));
    EXPECT_NE(app->built()[1].url.find("%22_wasEncrypted%22%3Atrue"), std::string::npos);

    config.encryptionKey.reset();
    EXPECT_EQ(dispatch(event_line(*encrypt_message(question_json("q-x"), key))),
              "Received encrypted message but no encryptionKey configured \xE2\x80\x94 skipping\n");
    EXPECT_EQ(app->built().size(), 2u);
}

TEST_F(Dispatch, CacheReplayShowsOnlyQuestionsWithoutAnswer) {
    const std::string cached = event_line(question_json("Q1")) + "\n" + event_line(answer_json("Q1")) +
                               "\r\n" + event_line(question_json("Q2")) + "\n\n" +
                               event_line(notification_json) + "\n" + event_line(answer_json("Q1")) + "\n" +
                               event_line(answer_json("not-cached")) + "\n" + R"({"event":"keepalive"})";
    const AnsweredSet answered = collect_answered_ids(cached, config);
    EXPECT_EQ(answered, (AnsweredSet{"Q1", "not-cached"}));

    ::testing::internal::CaptureStderr();
    show_pending_questions(*app, dialogs, config, cached, answered, chime);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Showing pending question from cache: Q2\nDialog window created: dialog-Q2\n");
    EXPECT_EQ(app->open_labels(), std::vector<std::string>{"dialog-Q2"});
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(chimes, 1);
}

}  // namespace
}  // namespace vorn
