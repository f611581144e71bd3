/*
 * Tests for two paths that turn server event lines into shell actions, run against a headless
 * shell and checked through its captured stderr, built windows, emitted events and chime count.
 * The first path is dispatch_line, which picks a message's kind from its published text's "type",
 * opens question dialogs or the notifications window, and uses SubscriptionMemory to keep replays
 * after a reconnect from showing again. The second path is CacheScan, which reads a whole cache
 * first and only then shows the questions no line answered, within a byte bound. For both, a
 * dispatch or show_pending is followed by a dialogs settle before output is read.
 */
#include "core/dispatch.hpp"
#include "core/cache_scan.hpp"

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

// One key serves two roles: the fixture configures it, and the encryption tests encrypt with it,
// so their messages can be opened until a test resets the configured key.
const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The type parameter lets a test send question text under another type name, such as a differently
// cased one, that must not be taken as a question.
std::string question_json(const std::string& id, const std::string& type = "question") {
    return R"({"type":")" + type + R"(","messageId":")" + id +
           R"(","timestamp":1,"repo":null,"context":"c","question":"q?","options":[],"allowMultiple":false,"allowOther":true})";
}
// The answer's own messageId is "a-" plus the question id, so each answer line stays distinct from
// the question it names.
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
    // The published text is written as an escaped JSON string, so the message JSON arrives nested
    // inside a string field. Every line from this helper has the same id "x1" and time 1;
    // stamped_line is for tests that need distinct ones.
    std::string line = R"({"id":"x1","time":1,"event":"message","topic":"t","message":)";
    json::write_string(line, message);
    return line + "}";
}

// Each test gets a fresh headless app, memory and chime count, so built windows, events and chimes
// start empty.
class Dispatch : public ::testing::Test {
  protected:
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    VornConfig config{.topicId = "t",
                      .ntfyUrl = "http://127.0.0.1:1",
                      .deviceName = "dev",
                      .soundEnabled = true,
                      .encryptionKey = key};
    SubscriptionMemory memory{*app, std::chrono::milliseconds(0)};
    int chimes = 0;
    ChimeStarter chime = [this] { ++chimes; };

    // Returns everything dispatch_line wrote to stderr, including lines written by the dialogs'
    // own thread.
    std::string dispatch(const std::string& line) {
        ::testing::internal::CaptureStderr();
        dispatch_line(*app, memory, config, line, chime);
        // Settling before stderr is read ensures the dialog thread's "Dialog window created" line
        // is captured, not lost to a later test.
        EXPECT_TRUE(memory.dialogs.settle());  // the dialogs build on a thread of their own
        return ::testing::internal::GetCapturedStderr();
    }
};

// Lines covered: a keepalive, a non-string or object message, a top-level array, non-JSON text,
// plain published words, a "Question" type, a question lacking allowOther, and a duplicated type
// key. None may print, build, emit or chime.
TEST_F(Dispatch, LinesOfNoKnownKindDoNothingAtAll) {
    std::string missing_allow_other = question_json("q1");
    // 18 is the length of `,"allowOther":true`, so the erase removes exactly that key and its
    // value.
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

// The dialog label keeps only part of the message id, as the expected output shows.
TEST_F(Dispatch, QuestionChimesAndOpensItsDialog) {
    EXPECT_EQ(dispatch(event_line(question_json("3f2a9c1e-aaaa"))),
              "Received question: 3f2a9c1e-aaaa\nDialog window created: dialog-3f2a9c1e\n");
    EXPECT_EQ(chimes, 1);
    ASSERT_EQ(app->open_labels(), std::vector<std::string>{"dialog-3f2a9c1e"});
    // The question's dialog learns through its URL whether the message came encrypted.
    EXPECT_TRUE(app->built()[0].url.ends_with("&encrypted=false"));

    // With sound off, the second question still dispatches but adds no chime, so the count stays
    // at 1.
    config.soundEnabled = false;
    dispatch(event_line(question_json("other")));
    EXPECT_EQ(chimes, 1);
}

// The text holds every question key, yet its "type" of answer decides: it emits dismiss-question
// and builds no dialog.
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
    // Keys appear in sorted order. "_wasEncrypted" comes first because '_' (0x5F) sorts before
    // every lowercase letter.
    const std::string payload =
        R"({"_wasEncrypted":false,"body":"B","messageId":"n1","timestamp":7,"title":"T","type":"notification"})";
    // The notification payload travels inside the window's address, so the URL must equal
    // notifications_address of that exact text.
    EXPECT_EQ(app->built()[0].url, notifications_address(payload));

    EXPECT_EQ(dispatch(event_line(dismissal_json)), "Received dismiss for notification n1: from phone\n");
    // The dismissal reaches the open window as a remove-notification event whose payload is the id
    // as a JSON string.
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
    // %22 and %3A are the URL encodings of '"' and ':', so this finds "_wasEncrypted":true inside
    // the encoded payload.
    EXPECT_NE(app->built()[1].url.find("%22_wasEncrypted%22%3Atrue"), std::string::npos);

    // Once the key is reset, an encrypted line is reported and skipped, and no third window is
    // built.
    config.encryptionKey.reset();
    EXPECT_EQ(dispatch(event_line(*encrypt_message(question_json("q-x"), key))),
              "Received encrypted message but no encryptionKey configured \xE2\x80\x94 skipping\n");
    EXPECT_EQ(app->built().size(), 2u);
}

std::string notification_of(const std::string& id) {
    return R"({"type":"notification","messageId":")" + id + R"(","timestamp":7,"title":"T","body":"B"})";
}
std::string dismissal_of(const std::string& id) {
    return R"({"type":"dismiss_notification","messageId":"d-)" + id +
           R"(","timestamp":8,"notificationId":")" + id + R"(","dismissedFrom":"phone"})";
}
// A server event with its own id and time, as a replay brings it again.
std::string stamped_line(const std::string& event_id, std::int64_t time, const std::string& message) {
    // Replays are recognised by event id and time, so this helper lets a test send the same event
    // again after a reconnect.
    std::string line = R"({"id":")" + event_id + R"(","time":)" + std::to_string(time) +
                       R"(,"event":"message","topic":"t","message":)";
    json::write_string(line, message);
    return line + "}";
}

// What the shell has been asked so far: builds, events, show/focus/close requests, and the chimes.
std::vector<std::size_t> activity(HeadlessApp& app, int chimes) {
    // Four counts compared as a whole: builds, events, show/focus/close actions and chimes. An
    // unchanged vector means the shell was asked nothing new.
    return {app.built().size(), app.events().size(), app.actions().size(), static_cast<std::size_t>(chimes)};
}
void close_notifications_window(HeadlessApp& app) {
    // The close completes asynchronously, so the helper waits up to five seconds for no labels to
    // stay open before the test goes on.
    app.close_window(notifications_label);
    ASSERT_TRUE(
        app.wait_until([](HeadlessApp& a) { return a.open_labels().empty(); }, std::chrono::seconds(5)));
}

// Trace: n1 builds the window and n2 becomes its first event. The replay after reconnecting finds
// both listed. After the window closes, the replay rebuilds it and chimes again, so chimes reach 4
// (two per showing).
TEST_F(Dispatch, AReplayIntoTheOpenWindowDoesNothingAndOneAfterItClosedOpensItAgain) {
    memory.delivered.stream_opened();  // a connection is made
    EXPECT_EQ(dispatch(stamped_line("e1", 10, notification_of("n1"))),
              "Received notification: n1\nNotifications window created\n");
    dispatch(stamped_line("e2", 11, notification_of("n2")));
    EXPECT_EQ(app->events().size(), 1u);
    const auto before = activity(*app, chimes);

    memory.delivered.stream_opened();  // a connection is made
    EXPECT_EQ(dispatch(stamped_line("e1", 10, notification_of("n1"))),
              "Received notification: n1\nNot showing notification n1 again: it is listed\n");
    dispatch(stamped_line("e2", 11, notification_of("n2")));
    // The replayed n2 prints nothing and changes no count, like n1.
    EXPECT_EQ(activity(*app, chimes), before);  // no event, no show, no focus, no chime

    close_notifications_window(*app);
    memory.delivered.stream_opened();  // a connection is made
    EXPECT_EQ(dispatch(stamped_line("e1", 10, notification_of("n1"))),
              "Received notification: n1\nNotifications window created\n");
    dispatch(stamped_line("e2", 11, notification_of("n2")));
    EXPECT_EQ(app->built().size(), 2u);
    EXPECT_EQ(app->events().back().event, "add-notification");
    EXPECT_EQ(chimes, 4);

    // Now listed in the new window.
    const auto reopened = activity(*app, chimes);
    memory.delivered.stream_opened();  // a connection is made
    dispatch(stamped_line("e1", 10, notification_of("n1")));
    // Once reopened, the window lists n1 again, so one more replay is ignored.
    EXPECT_EQ(activity(*app, chimes), reopened);
}

// The same messageId published after its dismissal counts as new because it has a new event id and
// time; replays of the old events must not undo either state.
TEST_F(Dispatch, ARePublicationAfterADismissalIsShownAndTheReplayedDismissalLeavesItsCard) {
    memory.delivered.stream_opened();  // a connection is made
    dispatch(stamped_line("e1", 10, notification_of("n1")));
    dispatch(stamped_line("d1", 20, dismissal_of("n1")));
    EXPECT_EQ(app->events().back().event, "remove-notification");
    close_notifications_window(*app);

    // "running", dismissed, then "FAILED" with the same messageId: a new publication.
    EXPECT_EQ(dispatch(stamped_line("e2", 30, notification_of("n1"))),
              "Received notification: n1\nNotifications window created\n");
    // Dismissed elsewhere before it arrived here: shown all the same.
    dispatch(stamped_line("d9", 40, dismissal_of("n9")));
    // n9's dismissal arrived before n9 itself, yet n9 is shown. The window is already open, so it
    // arrives as an add-notification event with no "created" line.
    EXPECT_EQ(dispatch(stamped_line("e9", 40, notification_of("n9"))), "Received notification: n9\n");
    EXPECT_EQ(app->events().back().event, "add-notification");
    const auto before = activity(*app, chimes);

    memory.delivered.stream_opened();  // a connection is made
    // Replaying all five events in order restores nothing and removes nothing: the before and
    // after counts match.
    for (const std::string& line :
         {stamped_line("e1", 10, notification_of("n1")), stamped_line("d1", 20, dismissal_of("n1")),
          stamped_line("e2", 30, notification_of("n1")), stamped_line("d9", 40, dismissal_of("n9")),
          stamped_line("e9", 40, notification_of("n9"))}) {
        dispatch(line);
    }
    EXPECT_EQ(activity(*app, chimes), before);  // neither card removed, nothing shown again

    // A dismissal made now takes both the card and the replays.
    dispatch(stamped_line("d2", 50, dismissal_of("n1")));
    // A dismissal with a fresh event id is acted on, removing n1's card.
    EXPECT_EQ(app->events().back().payload_json, "\"n1\"");
    close_notifications_window(*app);
    memory.delivered.stream_opened();  // a connection is made
    // After that fresh dismissal, even a replay of n1's newer publication is refused, so no window
    // opens.
    EXPECT_EQ(dispatch(stamped_line("e2", 30, notification_of("n1"))),
              "Received notification: n1\nNot showing notification n1 again: it was dismissed\n");
    EXPECT_TRUE(app->open_labels().empty());
}

// Without an event id there is nothing to remember: delivered stays empty, and the re-sent n1 is
// shown again after its dismissal, making two chimes.
TEST_F(Dispatch, LinesWithoutAnEventIdAreHandledEachTimeAsNew) {
    const auto without_id = [](const std::string& message) {
        std::string line = R"({"event":"message","message":)";
        json::write_string(line, message);
        return line + "}";
    };
    dispatch(without_id(notification_of("n1")));
    dispatch(without_id(dismissal_of("n1")));
    EXPECT_EQ(app->events().back().event, "remove-notification");
    EXPECT_EQ(dispatch(without_id(notification_of("n1"))), "Received notification: n1\n");
    EXPECT_EQ(app->events().back().event, "add-notification");
    EXPECT_EQ(memory.delivered.size(), 0u);
    EXPECT_EQ(chimes, 2);
}

// Order in the cache does not matter. Q3's answer precedes its question and Q1 is answered twice.
// Q4 is encrypted with no key, and Q5 is answered. Only Q2 is left to show.
TEST_F(Dispatch, CacheScanShowsOnlyQuestionsNoAnswerInTheWholeCacheNames) {
    const std::vector<std::string> lines = {
        event_line(question_json("Q1")), event_line(answer_json("Q1")),
        event_line(answer_json("Q3")),   event_line(question_json("Q2")),
        event_line(notification_json),   event_line(answer_json("Q1")),
        event_line(question_json("Q3")), event_line(answer_json("not-cached")),
        R"({"event":"keepalive"})",      event_line(*encrypt_message(question_json("Q4"), key)),
        event_line(question_json("Q5")), event_line(answer_json("Q5")),
    };
    config.encryptionKey.reset();
    CacheScan scan(config);
    ::testing::internal::CaptureStderr();
    for (const std::string& line : lines) scan.take_line(line);
    // One pass: the encrypted question that cannot be opened is reported once.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Received encrypted message but no encryptionKey configured \xE2\x80\x94 skipping\n");
    // The answered set holds four ids: Q1, Q3, Q5 and an answer whose question never appears in
    // the cache.
    EXPECT_EQ(scan.answered_count(), 4u);  // Q1, Q3, Q5, not-cached

    ::testing::internal::CaptureStderr();
    // Showing happens only after the whole cache is read; cached answers emit no dismiss events.
    scan.show_pending(memory.dialogs, chime);
    ASSERT_TRUE(memory.dialogs.settle());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Showing pending question from cache: Q2\nDialog window created: dialog-Q2\n");
    EXPECT_EQ(app->open_labels(), std::vector<std::string>{"dialog-Q2"});
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(chimes, 1);
}

TEST_F(Dispatch, CacheScanCountsManyAnswersOnceEachAndFindsThemForLaterQuestions) {
    CacheScan scan(config);
    // 5000 distinct answers, then every seventh sent again. The count stays 5000, so repeats are
    // not counted twice.
    const std::size_t answers = 5000;  // the answered table grows several times over
    for (std::size_t i = 0; i < answers; ++i)
        scan.take_line(event_line(answer_json("a" + std::to_string(i))));
    for (std::size_t i = 0; i < answers; i += 7)
        scan.take_line(event_line(answer_json("a" + std::to_string(i))));
    // a0, a2500 and a4999 were answered earlier in the scan, so only "waiting" is shown.
    for (const char* id : {"a0", "a2500", "a4999", "waiting"}) scan.take_line(event_line(question_json(id)));
    EXPECT_EQ(scan.answered_count(), answers);
    ::testing::internal::CaptureStderr();
    scan.show_pending(memory.dialogs, chime);
    ASSERT_TRUE(memory.dialogs.settle());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Showing pending question from cache: waiting\nDialog window created: dialog-waiting\n");
}

TEST_F(Dispatch, CacheScanPastItsBoundLeavesOutTheOldestQuestionsStillUnanswered) {
    const std::string q1 = question_json("q1"), q2 = question_json("q2"), q3 = question_json("q3");
    // Room for two questions: an answer makes room again.
    const std::size_t room = (q1.size() + kept_question_overhead_bytes) * 2;
    CacheScan scan(config, room);
    // Trace with room for two: q1 and q2 are kept, q1's answer frees one slot, q3 fills it, and q4
    // pushes out q2. q2's later answer then finds nothing, leaving q3 and q4 with one left out.
    for (const std::string& text : {q1, q2, answer_json("q1"), q3, question_json("q4"), answer_json("q2")}) {
        scan.take_line(event_line(text));
    }
    ::testing::internal::CaptureStderr();
    scan.show_pending(memory.dialogs, chime);
    ASSERT_TRUE(memory.dialogs.settle());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "Left out the 1 oldest unanswered question(s) of the cache: those kept passed " +
                  std::to_string(room) + " bytes");
    // q2 was left out before its answer came; q3 and q4 wait.
    EXPECT_EQ(app->open_labels(), (std::vector<std::string>{"dialog-q3", "dialog-q4"}));
}

// Past its bound, each question line keeps one and leaves out the oldest, touching those two whatever the
// ids: the same id repeated costs what distinct ids cost. An answer then drops every copy it names.
TEST_F(Dispatch, CacheScanPastItsBoundTouchesTwoKeptQuestionsALineWhateverTheIds) {
    // Pads the number to five digits, e.g. id('d', 42) is "d00042", so every id has the same
    // length and byte cost.
    const auto id = [](char kind, std::size_t n) {
        const std::string digits = std::to_string(n);
        return kind + std::string(5 - digits.size(), '0') + digits;
    };
    const std::size_t room = 10, past = 2000;
    const std::size_t bytes = (question_json(id('r', 0)).size() + kept_question_overhead_bytes) * room;
    for (const char kind : {'r', 'd'}) {
        CacheScan scan(config, bytes);
        const auto line_of = [&](std::size_t n) {
            // The 'r' run repeats r00000 on every line; the 'd' run gives each line its own id.
            return event_line(question_json(id(kind, kind == 'r' ? 0 : n)));
        };
        for (std::size_t n = 0; n < room; ++n) scan.take_line(line_of(n));
        const std::size_t at_bound = scan.kept_visits();
        for (std::size_t n = room; n < room + past; ++n) scan.take_line(line_of(n));
        // Past the bound, each line costs exactly two kept visits for both runs, so 2000 extra
        // lines add 4000.
        EXPECT_EQ(scan.kept_visits() - at_bound, 2 * past) << kind;
        // In the 'r' run this answer drops all ten kept copies of r00000. In the 'd' run it names
        // nothing kept. Both runs report 2000 left out.
        scan.take_line(event_line(answer_json(id('r', 0))));
        ::testing::internal::CaptureStderr();
        scan.show_pending(memory.dialogs, chime);
        ASSERT_TRUE(memory.dialogs.settle());
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(out.starts_with("Left out the " + std::to_string(past) + " oldest")) << out;
    }
    // The repeated id's ten copies went with its answer; the distinct ids' last ten wait for theirs.
    EXPECT_EQ(app->open_labels().size(), room);
    EXPECT_EQ(app->open_labels().front(), "dialog-" + id('d', past));
}

}  // namespace
}  // namespace vorn
