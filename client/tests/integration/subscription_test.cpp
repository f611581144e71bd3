// The subscription task against the test server: its lines, its URLs, reconnection, chunking and replay.
#include <chrono>
#include <string>
#include <thread>

#include "core/ntfy.hpp"
#include "core/question_dialogs.hpp"
#include "core/windows.hpp"
#include "core_fixture.hpp"
#include "model/json/writer.hpp"

namespace vorn::testing {
namespace {

using shell::headless::HeadlessApp;
using shell::headless::WindowAction;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A server event line as the server writes it, for raw writes into a stream.
std::string event_line(const std::string& message) {
    std::string line = R"({"id":"raw000000001","time":1,"event":"message","topic":"topic1","message":)";
    json::write_string(line, message);
    return line + "}";
}

std::size_t built_with_label(HeadlessApp& app, const std::string& label) {
    std::size_t n = 0;
    for (const auto& params : app.built()) n += params.label == label;
    return n;
}

std::size_t closes_of(HeadlessApp& app, const std::string& label) {
    std::size_t n = 0;
    for (const auto& action : app.actions())
        n += action.action == WindowAction::Close && action.label == label;
    return n;
}

TEST_F(CoreTest, MissingConfigurationEndsTheTaskAfterOneLine) {
    std::atomic<bool> returned{false};
    listener = std::jthread([&] {
        run_ntfy_listener(app);
        returned = true;
    });
    const std::string line = "VORN config error: Config not found at " + home +
                             "/.vorn/config.json. Run 'vorn init' to create one.";
    ASSERT_TRUE(capture->wait_for_line(line));
    listener.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(capture->lines(), std::vector<std::string>{line});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoreTest, PollsTheCacheOnceThenStreamsSinceItsStartTime) {
    write_config(false, "null", server.base_url() + "///");
    const std::int64_t before = unix_now();
    start_listener();
    wait_subscribed();
    const std::int64_t after = unix_now();

    const auto gets = requests_of("GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].target, "/topic1/json?since=all&poll=1");
    ASSERT_TRUE(starts_with(gets[1].target, "/topic1/json?since="));
    const std::int64_t since = std::stoll(gets[1].target.substr(19));
    EXPECT_GE(since, before);
    EXPECT_LE(since, after);
    for (const auto& get : gets) EXPECT_EQ(get.header("Accept"), "application/x-ndjson");

    EXPECT_EQ(
        capture->lines(),
        (std::vector<std::string>{
            "Fetching cached messages to find pending questions...", "Found 0 answered questions in cache",
            "Subscribing to live ntfy messages: " + server.base_url() + gets[1].target}));

    // A reconnection asks for the same address again and never polls the cache again.
    server.go_down_for(50ms);
    ASSERT_TRUE(server.wait_for_requests(3, 30s));
    wait_subscribed();
    const auto again = requests_of("GET");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].target, gets[1].target);
}

TEST_F(CoreTest, UnreachableServerIsRetriedUntilItComesBack) {
    write_config();
    server.go_down();
    const std::int64_t start = unix_now();
    start_listener();
    const auto connection_refused = [](const std::string& l) {
        return starts_with(l, "ntfy error: ") && l.find("127.0.0.1") != std::string::npos &&
               ends_with(l, ", reconnecting in 5s...");
    };
    ASSERT_TRUE(capture->wait_for(connection_refused, 2));
    EXPECT_EQ(capture->count_if([](const std::string& l) {
        return starts_with(l, "Cache poll failed: ") && l.find("127.0.0.1") != std::string::npos;
    }),
              1u);

    // Published while the server was away, after the task started: delivered once it is back.
    server.publish(topic, question_json("back0001-q"), start);
    ASSERT_TRUE(server.come_back());
    EXPECT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-back0001"); }));
}

TEST_F(CoreTest, RefusedRequestsAreReportedWithTheirStatus) {
    write_config();
    server.set_status(ntfy_test::RequestKind::poll, 500);
    server.set_status(ntfy_test::RequestKind::stream, 404);
    start_listener();
    ASSERT_TRUE(capture->wait_for_line("ntfy error: ntfy returned 404 Not Found, reconnecting in 5s...", 2));
    const auto lines = capture->lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Cache poll returned 500 Internal Server Error");
    EXPECT_EQ(lines[2], "Found 0 answered questions in cache");
}

TEST_F(CoreTest, ReconnectsFiveSecondsAfterAFailure) {
    write_config();
    server.set_status(ntfy_test::RequestKind::stream, 503);
    listener = std::jthread([this](std::stop_token stop) {
        run_ntfy_listener(app, ListenerOptions{.stop = stop, .chime = [] {}});
    });
    ASSERT_TRUE(server.wait_for_requests(3, 60s));  // the poll and two stream attempts
    const auto gets = requests_of("GET");
    // The retry waits its 5 s (a loaded machine can only make the gap longer).
    EXPECT_GE(gets[2].time - gets[1].time, 4900ms);
    EXPECT_TRUE(
        capture->wait_for_line("ntfy error: ntfy returned 503 Service Unavailable, reconnecting in 5s..."));
}

TEST_F(CoreTest, StreamEndingOrBreakingIsReportedAndALastLineWithoutLineFeedIsDropped) {
    write_config();
    start_listener();
    wait_subscribed();
    // The stream ends cleanly right after this unfinished line.
    server.set_close_after_lines(1);
    server.write_raw(topic, event_line(question_json("partial1")));
    ASSERT_TRUE(capture->wait_for_line("ntfy stream ended, reconnecting in 5s..."));
    server.set_close_after_lines(std::nullopt);
    wait_subscribed();

    server.go_down_for(50ms);
    ASSERT_TRUE(capture->wait_for([](const std::string& l) {
        return starts_with(l, "ntfy error: ") && ends_with(l, ", reconnecting in 5s...");
    }));
    wait_subscribed();
    EXPECT_EQ(capture->count_if([](const std::string& l) { return l.find("partial1") != std::string::npos; }),
              0u);
    EXPECT_TRUE(app->built().empty());
}

TEST_F(CoreTest, LinesReachTheDispatchWholeAndInOrderWhateverTheChunks) {
    write_config();
    start_listener();
    wait_subscribed();

    // Three pieces of three bytes per line: the two-byte character is split between chunks.
    server.set_chunk_bytes(3);
    server.publish(topic, question_json("chunked1", "Caf\xC3\xA9 ok?"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.built().size() == 1; }));
    EXPECT_NE(app->built()[0].url.find("Caf%C3%A9%20ok%3F"), std::string::npos) << app->built()[0].url;
    server.set_chunk_bytes(0);

    // One write holding three lines, a CR LF ending, a blank line and a byte that is not UTF-8.
    std::string invalid = question_json("lossy001", "bad \xFF byte");
    server.write_raw(topic, event_line(question_json("three001")) + "\n" + "   \t\n" +
                                event_line(question_json("three002")) + "\r\n" + event_line(invalid) + "\n");
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.built().size() == 4; }));
    const auto built = app->built();
    EXPECT_EQ(built[1].label, "dialog-three001");
    EXPECT_EQ(built[2].label, "dialog-three002");
    EXPECT_EQ(built[3].label, "dialog-lossy001");
    EXPECT_NE(built[3].url.find("bad%20%EF%BF%BD%20byte"), std::string::npos);
    EXPECT_EQ(capture->count_if([](const std::string& l) { return starts_with(l, "Received question: "); }),
              4u);
}

// A question's event line of exactly `bytes` bytes.
std::string question_line_of(const std::string& id, std::size_t bytes) {
    const std::size_t bare = event_line(question_json(id, "")).size();
    return event_line(question_json(id, std::string(bytes - bare, 'x')));
}

bool is_long_line_report(const std::string& line) {
    return line == "Skipping a line of the live stream longer than 2 MiB; the stream goes on after it";
}

TEST_F(CoreTest, LiveLinesOverTheBoundAreSkippedAndReportedAndTheStreamGoesOn) {
    write_config();
    start_listener();
    wait_subscribed();
    // In order: a line of exactly the bound, one byte over it, an endless line (64 MiB without a line feed),
    // and a line under the bound whose bytes that are not UTF-8 pass the bound once each is U+FFFD.
    server.write_raw(topic, question_line_of("atbound1", max_line_bytes) + "\n");
    server.write_raw(topic, question_line_of("overby01", max_line_bytes + 1) + "\n");
    server.write_long_line(topic, 64 * 1024 * 1024, "\n");
    server.write_raw(topic,
                     event_line(question_json("lossy002", std::string(max_line_bytes / 2, '\xFF'))) + "\n");
    server.publish(topic, question_json("after001"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-after001"); }, 60s)) << capture->text();

    std::vector<std::string> labels;
    for (const auto& params : app->built()) labels.push_back(params.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"dialog-atbound1", "dialog-after001"}));
    EXPECT_EQ(capture->count_if(is_long_line_report), 3u) << capture->text();
    EXPECT_EQ(capture->count_if([](const std::string& l) { return starts_with(l, "ntfy "); }), 0u);
}

TEST_F(CoreTest, CachedLinesOverTheBoundAreLeftOutAndTheOthersAreUsed) {
    const std::int64_t earlier = unix_now() - 60;
    server.publish(topic, question_json("cacheok1"), earlier);
    server.publish(topic, question_json("cachebig", std::string(max_line_bytes, 'x')), earlier);
    server.publish(topic, question_json("cacheok2"), earlier);
    write_config();
    start_listener();
    wait_subscribed();
    EXPECT_EQ(capture->count("Skipped 1 cached line(s) longer than 2 MiB"), 1u) << capture->text();
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-cacheok1", "dialog-cacheok2"}));
}

TEST_F(CoreTest, CacheOfManyMegabytesShowsItsFirstAndLastPendingQuestions) {
    const std::int64_t earlier = unix_now() - 60;
    server.publish(topic, question_json("first000-q"), earlier);
    server.publish(topic, question_json("answered-q"), earlier);
    // Lines under the line bound that together make a cache of more than 64 MiB.
    const std::string filler(max_line_bytes - 1024, 'f');
    for (std::size_t sent = 0; sent <= 66 * 1024 * 1024; sent += filler.size())
        server.publish(topic, filler, earlier);
    // Answers that name a question asked before the filler, and one asked after them.
    server.publish(topic, answer_json("answered-q"), earlier);
    server.publish(topic, answer_json("late0000-q"), earlier);
    server.publish(topic, question_json("late0000-q"), earlier);
    server.publish(topic, question_json("last0000-q"), earlier);
    write_config();
    start_listener();
    wait_subscribed(1, 300s);

    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.open_labels().size() == 2; }));
    const auto lines = capture->lines();
    ASSERT_GE(lines.size(), 4u) << capture->text();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
              (std::vector<std::string>{
                  "Found 2 answered questions in cache",
                  "Showing pending question from cache: first000-q",
                  "Showing pending question from cache: last0000-q",
              }));
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-first000", "dialog-last0000"}));
    server.publish(topic, question_json("livenew1"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-livenew1"); }));
}

TEST_F(CoreTest, CacheReplayReopensOnlyUnansweredQuestions) {
    const std::int64_t earlier = unix_now() - 60;
    server.publish(topic, question_json("q1000000-cached"), earlier);
    server.publish(topic, answer_json("q1000000-cached"), earlier);
    server.publish(topic, question_json("q2000000-cached"), earlier);
    server.publish(topic, notification_json("n-cached"), earlier);
    write_config(true);
    start_listener();
    wait_subscribed();

    EXPECT_EQ(capture->count("Found 1 answered questions in cache"), 1u);
    EXPECT_EQ(capture->count("Showing pending question from cache: q2000000-cached"), 1u);
    EXPECT_EQ(capture->count_if([](const std::string& l) { return starts_with(l, "Showing pending"); }), 1u);
    EXPECT_EQ(app->open_labels(), std::vector<std::string>{"dialog-q2000000"});
    EXPECT_EQ(app->built().size(), 1u);
    EXPECT_EQ(chimes, 1);
}

TEST_F(CoreTest, CachedTextIsDecodedByTheCharsetTheServerNames) {
    server.publish(topic, question_json("latin000-q", "Caf\xC3\xA9?"), unix_now() - 60);
    server.set_poll_charset("iso-8859-1");
    write_config();
    start_listener();
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.built().size() == 1; }));
    // Read as ISO-8859-1, the two bytes of the UTF-8 "é" are two characters.
    EXPECT_NE(app->built()[0].url.find("Caf%C3%83%C2%A9%3F"), std::string::npos) << app->built()[0].url;
}

TEST_F(CoreTest, CachePollBodyThatBreaksOffIsDroppedSilently) {
    server.publish(topic, question_json("broken00-q"), unix_now() - 60);
    server.set_chunk_bytes(8);  // the poll's one line takes about 30 paused pieces
    write_config();
    start_listener();
    ASSERT_TRUE(server.wait_for_requests(1, 30s));
    std::this_thread::sleep_for(100ms);
    server.go_down_for(200ms);
    ASSERT_TRUE(
        capture->wait_for([](const std::string& l) { return starts_with(l, "Subscribing to live"); }));
    EXPECT_EQ(capture->lines()[1], "Found 0 answered questions in cache");
    EXPECT_EQ(capture->count_if([](const std::string& l) { return starts_with(l, "Cache poll"); }), 0u);
    EXPECT_TRUE(app->built().empty());
}

TEST_F(CoreTest, ReconnectionReplaysWhatWasPublishedSinceTheStart) {
    write_config();
    start_listener();
    wait_subscribed();
    server.publish(topic, question_json("answered-q"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("dialog-answered"); }));
    server.publish(topic, answer_json("answered-q"));
    server.publish(topic, question_json("pending0-q"));
    server.publish(topic, notification_json("n1"));
    const auto settled = [](HeadlessApp& a) {
        return a.open_labels() == std::vector<std::string>{"dialog-pending0", "notifications"};
    };
    ASSERT_TRUE(wait(settled));

    server.go_down_for(50ms);
    ASSERT_TRUE(capture->wait_for_line("Received notification: n1", 2));
    // The answered question's replayed answer took it off again (before or after its dialog was built); the
    // open one is not doubled.
    ASSERT_TRUE(wait([](HeadlessApp& a) { return !a.has_window("dialog-answered"); }));
    EXPECT_LE(built_with_label(*app, "dialog-answered"), 2u);
    EXPECT_EQ(closes_of(*app, "dialog-answered"), built_with_label(*app, "dialog-answered"));
    EXPECT_EQ(capture->count(
                  "Failed to create dialog window: a window with label `dialog-pending0` already exists"),
              1u);
    // The notification is still listed in the window it went to: nothing is sent, shown or focused again.
    ASSERT_TRUE(capture->wait_for_line("Not showing notification n1 again: it is listed"));
    EXPECT_EQ(app->events().size(), 2u);
    EXPECT_EQ(app->events()[1].event, "dismiss-question");
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-pending0", "notifications"}));
}

// More questions than dialogs open at once, from the cache and the stream: the stream opens while they wait,
// a copy of a waiting question is not doubled, answers from another device take them off, dialogs or not,
// and the questions left are those open at the end.
TEST_F(CoreTest, QuestionsPastTheBoundWaitAndAnswersElsewhereLeaveOnlyTheUnanswered) {
    const auto id = [](std::size_t n) {
        const std::string digits = std::to_string(n);
        return "fl" + std::string(3 - digits.size(), '0') + digits;
    };
    const std::size_t cached = max_open_dialogs + 10;
    const std::int64_t earlier = unix_now() - 60;
    for (std::size_t n = 0; n < cached; ++n) server.publish(topic, question_json(id(n)), earlier);
    write_config();
    start_listener();
    wait_subscribed();
    ASSERT_TRUE(wait([&](HeadlessApp& a) { return a.open_labels().size() == max_open_dialogs; }));
    EXPECT_EQ(
        capture->count(std::to_string(max_open_dialogs) +
                       " question dialogs are open: later questions wait for one to close, the oldest first"),
        1u);

    // Live: a copy of a waiting question, more questions, then answers to all but the last three.
    server.publish(topic, question_json(id(cached - 5)));
    const std::size_t all = cached + 10;
    for (std::size_t n = cached; n < all; ++n) server.publish(topic, question_json(id(n)));
    for (std::size_t n = 0; n + 3 < all; ++n) server.publish(topic, answer_json(id(n)));
    server.publish(topic, notification_json("after-flood"));
    const std::vector<std::string> last_three = {"dialog-" + id(all - 3), "dialog-" + id(all - 2),
                                                 "dialog-" + id(all - 1), "notifications"};
    ASSERT_TRUE(wait([&](HeadlessApp& a) { return a.open_labels() == last_three; })) << capture->text();
    EXPECT_EQ(built_with_label(*app, "dialog-" + id(cached - 5)),
              capture->count("Dialog window created: dialog-" + id(cached - 5)));
    EXPECT_LE(built_with_label(*app, "dialog-" + id(cached - 5)), 1u);
    EXPECT_EQ(capture->count_if([](const std::string& l) { return starts_with(l, "Failed to create"); }), 0u);
}

TEST_F(CoreTest, ReplayShowsNothingThatThisRunHasSeenDismissed) {
    write_config(true);
    start_listener();
    wait_subscribed();
    server.publish(topic, notification_json("seen0001"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.has_window("notifications"); }));
    // Dismissed here (it comes back over the stream), and the window closes with its last card.
    EXPECT_EQ(app->call_command("dismiss_notification", R"({"notificationId":"seen0001"})"),
              std::string("null"));
    ASSERT_TRUE(capture->wait_for_line("Received dismiss for notification seen0001: from test-device"));
    app->close_window("notifications");
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.open_labels().empty(); }));
    const int chimed = chimes;

    server.go_down_for(50ms);
    ASSERT_TRUE(capture->wait_for_line("Received dismiss for notification seen0001: from test-device", 2));
    EXPECT_EQ(capture->count("Not showing notification seen0001 again: it was dismissed"), 1u);
    EXPECT_EQ(built_with_label(*app, "notifications"), 1u);
    EXPECT_EQ(chimes, chimed);
    for (const auto& action : app->actions()) {
        EXPECT_NE(action.action, WindowAction::Focus) << action.label;
        EXPECT_NE(action.action, WindowAction::Show) << action.label;
    }
    EXPECT_TRUE(app->open_labels().empty());
}

TEST_F(CoreTest, QuestionsWhoseIdsShareTheirFirstEightBytesEachHaveADialogClosedOnlyByTheirAnswer) {
    write_config();
    start_listener();
    wait_subscribed();
    server.publish(topic, question_json("release-2024-deploy"));
    server.publish(topic, question_json("release-2024-rollback"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.open_labels().size() == 2; }));
    ASSERT_EQ(app->built().size(), 2u);
    EXPECT_EQ(app->built()[0].label, "dialog-release-");
    EXPECT_EQ(app->built()[1].label, "dialog-release--2");
    EXPECT_NE(app->built()[1].url.find("rollback"), std::string::npos);

    server.publish(topic, answer_json("release-2024-rollback"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return !a.has_window("dialog-release--2"); }));
    EXPECT_TRUE(app->has_window("dialog-release-"));
    EXPECT_EQ(closes_of(*app, "dialog-release-"), 0u);
    server.publish(topic, answer_json("release-2024-deploy"));
    ASSERT_TRUE(wait([](HeadlessApp& a) { return a.open_labels().empty(); }));
    EXPECT_EQ(closes_of(*app, "dialog-release-"), 1u);
}

TEST_F(CoreTest, ControlCharactersInMessagesNeitherBreakDialogsNorForgeLines) {
    write_config();
    start_listener();
    wait_subscribed();
    // As JSON text: the id holds a NUL, a line feed and a terminal colour sequence.
    const std::string id_json = R"(q\u0000\nx\u001b[31m)";
    const std::string label = "dialog-q\\x00\\nx\\x1b[31";
    server.publish(topic, question_json(id_json));
    ASSERT_TRUE(wait([&](HeadlessApp& a) { return a.has_window(label); })) << capture->text();

    // Answered from its own window, as the dialog page does; the answer comes back and closes it.
    EXPECT_EQ(app->call_command("submit_answer",
                                R"({"questionId":")" + id_json +
                                    R"(","selectedValues":["yes"],"otherText":"","skipped":false})",
                                label),
              std::string("null"));
    ASSERT_TRUE(wait([&](HeadlessApp& a) { return !a.has_window(label); }));
    // Another device's name tries to write lines of its own.
    server.publish(topic, answer_json(id_json, R"(phone\nVORN config error: forged\r\u001b[2K)"));
    const std::string escaped_id = "q\\x00\\nx\\x1b[31m";
    ASSERT_TRUE(
        capture->wait_for([](const std::string& l) { return l.find("forged") != std::string::npos; }));

    std::vector<std::string> lines = capture->lines();
    ASSERT_GE(lines.size(), 3u);
    lines.erase(lines.begin(), lines.begin() + 3);  // the task's own lines up to the subscription
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Received question: " + escaped_id,
                         "Dialog window created: " + label,
                         "Received answer for question " + escaped_id + ": from test-device",
                         "Received answer for question " + escaped_id +
                             ": from phone\\nVORN config error: forged\\r\\x1b[2K",
                     }));
    const std::string text = capture->text();
    EXPECT_EQ(text.find_first_of(std::string("\0\r\x1b", 3)), std::string::npos);
    EXPECT_EQ(closes_of(*app, label), 1u);
}

}  // namespace
}  // namespace vorn::testing
