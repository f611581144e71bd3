// Page commands and publishing against the test server, and the round trips through the subscription.
#include <future>
#include <regex>
#include <string>

#include "core/publish.hpp"
#include "core/windows.hpp"
#include "core_fixture.hpp"
#include "model/config.hpp"
#include "model/crypto.hpp"
#include "model/json/reader.hpp"

namespace vorn::testing {
namespace {

using shell::headless::EventRecord;
using shell::headless::HeadlessApp;

// A lowercase version-4 UUID: the third group starts with 4, and the fourth group starts with 8,
// 9, a or b.
const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// A parse failure is recorded as a test failure that shows the text. A default Value is returned
// so the test can go on.
json::Value parse(const std::string& text) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

std::string string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member && member->is_string() ? member->as_string() : "<none>";
}

// Sound is off. When no key is passed, encryptionKey stays empty, which differs from a key given
// as an empty string.
VornConfig config_for(const std::string& url, std::optional<std::string> key = {}) {
    return VornConfig{.topicId = "topic1",
                      .ntfyUrl = url,
                      .deviceName = "dev",
                      .soundEnabled = false,
                      .encryptionKey = std::move(key)};
}

// Makes results comparable with EXPECT_EQ: empty on success, the message on failure.
std::string error_or_empty(const std::expected<void, std::string>& result) {
    return result ? std::string() : result.error();
}

// The two base URLs show that trailing slashes are dropped before the topic is appended: "///"
// gives "/topic1", and "/base/" gives "/base/topic1".
TEST_F(CoreTest, PublishingPostsJsonToTheTopicUrlAndChecksOnlyTheStatus) {
    const std::string json = answer_json("q");
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(server.base_url() + "///"), json, false)), "");
    (void)publish_to_topic(config_for(server.base_url() + "/base/"), json, false);
    auto posts = requests_of("POST");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].target, "/topic1");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[0].body, json);
    EXPECT_EQ(posts[1].target, "/base/topic1");

    struct Case {
        int status;
        std::string error;  // empty: success
    };
    // Each 2xx counts as success, 299 included. Any other status is reported with its code and
    // reason phrase, and "<unknown status code>" stands in when the code has no phrase, as for
    // 599.
    for (const Case& c : {Case{204, ""}, Case{299, ""}, Case{404, "ntfy publish failed: 404 Not Found"},
                          Case{500, "ntfy publish failed: 500 Internal Server Error"},
                          Case{599, "ntfy publish failed: 599 <unknown status code>"}}) {
        // From here on the server answers every publish with this status.
        server.set_status(ntfy_test::RequestKind::publish, c.status);
        EXPECT_EQ(error_or_empty(publish_to_topic(config_for(server.base_url()), json, false)), c.error)
            << c.status;
    }
}

// Six calls are made. Only the three that succeed reach the server, so each failure is decided
// before anything is sent.
TEST_F(CoreTest, PublishingEncryptsOnlyWhenAskedAndAKeyIsConfigured) {
    const std::string json = answer_json("q");
    const std::string url = server.base_url();
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url), json, false)), "");
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url, test_key), json, false)), "");
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url, test_key), json, true)), "");
    // A reply to an encrypted message with no usable key goes out encrypted or not at all.
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url), json, true)), no_key_for_encrypted_reply);
    // A key one character short is rejected by its length: 63.
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url, test_key.substr(1)), json, true)),
              "Encryption key must be 64 hex chars (256 bits), got 63");
    // An empty string counts as a configured but malformed key (length 0), not as a missing key.
    EXPECT_EQ(error_or_empty(publish_to_topic(config_for(url, ""), json, true)),
              "Encryption key must be 64 hex chars (256 bits), got 0");
    const auto posts = requests_of("POST");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].body, json);
    EXPECT_EQ(posts[1].body, json);
    // Only the third call both asked for encryption and had a key, so only its body is an envelope
    // that decrypts back to the answer.
    EXPECT_EQ(decrypt_message(parse(posts[2].body), test_key), json);
    EXPECT_EQ(posts[2].header("Content-Type"), "application/json");
}

TEST_F(CoreTest, PublishingFailsWithTheClientErrorWhenNothingCanBeSent) {
    const std::string url = server.base_url();
    // With the server unreachable, the client's own error is passed on, and it names the host.
    server.go_down();
    const std::string unreachable = error_or_empty(publish_to_topic(config_for(url), "{}", false));
    EXPECT_NE(unreachable.find("127.0.0.1"), std::string::npos) << unreachable;
    // An empty URL also fails. Only the fact that it fails is checked, not the wording.
    EXPECT_NE(error_or_empty(publish_to_topic(config_for(""), "{}", false)), "");
}

TEST_F(CoreTest, AnswerIsPublishedAndClosesItsDialogWhenItComesBack) {
    write_config();
    start_listener();
    wait_subscribed();
    server.publish(topic, question_json("5d1e0a77-1111"));
    // The dialog window is named from the first eight characters of the question id.
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-5d1e0a77"); }));
    // The question arrived in plain text, so the dialog is told encrypted=false.
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=false"));

    // Together with after, this brackets the call, so the answer's timestamp must fall between the
    // two.
    const std::uint64_t before = unix_millis_now();
    // Success is reported as the JSON text null.
    EXPECT_EQ(app->call_command("submit_answer",
                                R"({"questionId":"5d1e0a77-1111","selectedValues":["yes"],"otherText":"",)"
                                R"("skipped":false,"subAnswers":[]})",
                                "dialog-5d1e0a77"),
              std::string("null"));
    const std::uint64_t after = unix_millis_now();

    const auto posts = requests_of("POST");
    ASSERT_EQ(posts.size(), 1u);
    auto answer = parse_answer_message(posts[0].body);
    ASSERT_TRUE(answer) << posts[0].body;
    EXPECT_EQ(answer->type, "answer");
    EXPECT_TRUE(std::regex_match(answer->messageId, uuid_v4)) << answer->messageId;
    EXPECT_EQ(answer->questionId, "5d1e0a77-1111");
    EXPECT_EQ(answer->respondedFrom, "test-device");
    EXPECT_EQ(answer->selectedValues, std::vector<std::string>{"yes"});
    EXPECT_EQ(answer->otherText, "");
    // An empty subAnswers array in the arguments arrives as a present but empty list, not as an
    // absent one.
    EXPECT_EQ(answer->subAnswers, std::vector<SubAnswer>{});
    EXPECT_GE(answer->timestamp, before);
    EXPECT_LE(answer->timestamp, after);

    // The published answer comes back through the subscription and closes the dialog. The dialog
    // is told with a dismiss-question event that carries the published body.
    ASSERT_TRUE(wait([](HeadlessApp& a) { return !a.has_window("dialog-5d1e0a77"); }));
    EXPECT_TRUE(capture->wait_for_line("Received answer for question 5d1e0a77-1111: from test-device"));
    EXPECT_EQ(app->events(), (std::vector<EventRecord>{{"dismiss-question", posts[0].body}}));
}

TEST_F(CoreTest, NotificationsFillOneWindowAndDismissalsReachItOnlyWhileItExists) {
    write_config();
    start_listener();
    wait_subscribed();
    // No window yet: this dismissal changes nothing.
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"early"})"),
              std::string("null"));
    // With no window open, the dismissal is still published and received back. It has only nowhere
    // to go.
    ASSERT_TRUE(capture->wait_for_line("Received dismiss for notification early: from test-device"));

    server.publish(topic, notification_json("n1"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("notifications"); }));
    // The first notification builds the window and carries the whole notification, _wasEncrypted
    // included, percent-encoded in the query.
    EXPECT_EQ(app->built()[0].url,
              "notifications.html?notification=" +
                  percent_encode(R"({"_wasEncrypted":false,"body":"All green","messageId":"n1",)"
                                 R"("timestamp":1700000000002,"title":"Build done","type":"notification"})"));
    server.publish(topic, notification_json("n2"));
    // A second notification builds no new window. It reaches the existing one as an
    // add-notification event.
    ASSERT_TRUE(wait([](HeadlessApp& a) { return !a.events().empty(); }));
    EXPECT_EQ(app->events()[0].event, "add-notification");
    EXPECT_NE(app->events()[0].payload_json.find(R"(\"messageId\":\"n2\")"), std::string::npos);

    // An encrypted value of null is treated as a plain reply.
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n1","encrypted":null})"),
              std::string("null"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.events().size() == 2; }));
    // The removal event's payload is the id written as a JSON string.
    EXPECT_EQ(app->events()[1], (EventRecord{"remove-notification", "\"n1\""}));
    const auto posts = requests_of("POST");
    // Two posts: the early dismissal and this one. No notification caused a post.
    ASSERT_EQ(posts.size(), 2u);
    auto dismissal = parse_dismiss_notification_message(posts[1].body);
    ASSERT_TRUE(dismissal) << posts[1].body;
    EXPECT_EQ(dismissal->type, "dismiss_notification");
    EXPECT_EQ(dismissal->notificationId, "n1");
    EXPECT_EQ(dismissal->dismissedFrom, "test-device");
    EXPECT_TRUE(std::regex_match(dismissal->messageId, uuid_v4));
}

TEST_F(CoreTest, EncryptedMessagesAreAnsweredEncrypted) {
    // The key in the file is the one the subscription reads at its start.
    write_config(false, "\"" + test_key + "\"");
    start_listener();
    wait_subscribed();
    server.publish(topic, *encrypt_message(question_json("e0e0e0e0-q"), test_key));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.built().size() == 1; }));
    server.publish(topic, *encrypt_message(notification_json("n-enc"), test_key));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.built().size() == 2; }));
    // Both the question dialog and the notification are told that the message was encrypted.
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=true"));
    EXPECT_NE(app->built()[1].url.find("%22_wasEncrypted%22%3Atrue"), std::string::npos);

    EXPECT_EQ(app->call_command(
                  "submit_answer",
                  R"({"questionId":"e0e0e0e0-q","selectedValues":[],"skipped":true,"encrypted":true})"),
              std::string("null"));
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n-enc","encrypted":true})"),
              std::string("null"));
    const auto posts = requests_of("POST");
    ASSERT_EQ(posts.size(), 2u);
    const json::Value envelope = parse(posts[0].body);
    // Encrypted replies travel as an envelope object with an _encrypted member, not as the plain
    // message.
    ASSERT_NE(envelope.find("_encrypted"), nullptr);
    auto opened = decrypt_message(envelope, test_key);
    ASSERT_TRUE(opened) << opened.error();
    auto answer = parse_answer_message(*opened);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->questionId, "e0e0e0e0-q");
    EXPECT_TRUE(answer->skipped);
    auto dismissal = decrypt_message(parse(posts[1].body), test_key);
    ASSERT_TRUE(dismissal);
    EXPECT_EQ(string_member(parse(*dismissal), "notificationId"), "n-enc");

    // Both come back encrypted, are opened, and act.
    ASSERT_TRUE(
        wait([](HeadlessApp& a) { return !a.has_window("dialog-e0e0e0e0") && a.events().size() == 2; }));
    EXPECT_EQ(app->events()[1], (EventRecord{"remove-notification", "\"n-enc\""}));

    // The key taken out of the file while the program runs: the subscription still opens encrypted
    // messages with the key it read at its start, but no reply to one goes out, in plain text or at all.
    server.publish(topic, *encrypt_message(question_json("e1e1e1e1-q"), test_key));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-e1e1e1e1"); }));
    // The key is removed from the file while the program runs. Replies read the file at call time.
    write_config(false, "null");
    EXPECT_EQ(app->call_command(
                  "submit_answer",
                  R"({"questionId":"e1e1e1e1-q","selectedValues":["yes"],"skipped":false,"encrypted":true})",
                  "dialog-e1e1e1e1"),
              std::unexpected(std::string(no_key_for_encrypted_reply)));
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n-enc","encrypted":true})"),
              std::unexpected(std::string(no_key_for_encrypted_reply)));
    // Still only the two earlier posts: the refused calls published nothing.
    EXPECT_EQ(requests_of("POST").size(), 2u);
    // The answer was not sent, so the dialog stays open.
    EXPECT_TRUE(app->has_window("dialog-e1e1e1e1"));
}

// Argument errors, a missing config file and a malformed key are all reported to the caller before
// anything is published.
TEST_F(CoreTest, RejectedCallsPublishNothing) {
    write_config();
    EXPECT_EQ(app->call_command("submit_answer", R"({"questionId":"q","selectedValues":[]})"),
              std::unexpected(std::string(
                  "invalid argument `skipped` of command `submit_answer`: missing field `skipped`")));
    EXPECT_EQ(
        app->call_command("submit_answer", R"({"questionId":5,"selectedValues":[],"skipped":true})"),
        std::unexpected(std::string("invalid argument `questionId` of command `submit_answer`: invalid type: "
                                    "integer `5`, expected a string")));
    // Without the file, the error names the expected path and how to create it.
    std::filesystem::remove(home + "/.vorn/config.json");
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n"})"),
              std::unexpected("Config not found at " + home +
                              "/.vorn/config.json. Run 'vorn init' to create one."));
    // The short key matters here only because the reply is marked encrypted.
    write_config(false, "\"" + test_key.substr(1) + "\"");
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"n","encrypted":true})"),
              std::unexpected(std::string("Encryption key must be 64 hex chars (256 bits), got 63")));
    EXPECT_TRUE(requests_of("POST").empty());
}

TEST_F(CoreTest, ConcurrentSubmitsPublishTwoDistinctAnswers) {
    write_config();
    // The server holds each answer back for 2 s: had the second call waited for the first, it could not have
    // arrived before the first was answered.
    server.set_delay(2s);
    // Identical arguments: the two answers must still get distinct message ids.
    const std::string args = R"({"questionId":"q","selectedValues":["a"],"skipped":false})";
    // Each call runs on its own thread, so the two can overlap.
    auto first = std::async(std::launch::async, [&] { return app->call_command("submit_answer", args); });
    auto second = std::async(std::launch::async, [&] { return app->call_command("submit_answer", args); });
    EXPECT_EQ(first.get(), std::string("null"));
    EXPECT_EQ(second.get(), std::string("null"));
    const auto posts = requests_of("POST");
    ASSERT_EQ(posts.size(), 2u);
    const auto a = parse_answer_message(posts[0].body);
    const auto b = parse_answer_message(posts[1].body);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->messageId, b->messageId);
    // With each post held for 2 s, a gap under 2 s shows that the second call did not wait for the
    // first.
    EXPECT_LT(posts[1].time - posts[0].time, 2s);
}

}  // namespace
}  // namespace vorn::testing
