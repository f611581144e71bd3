// The ntfy behaviour of the test server, seen from the wire: publish, poll with since=, the live stream.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <thread>

#include "server_fixture.hpp"

namespace ntfy_test {
namespace {

using namespace std::chrono_literals;
using probe::RawConnection;

using ServerTest = ServerFixture;

// The body mixes escaped quotes, a literal backslash-n, a real newline, a tab and raw non-ASCII
// bytes, so any re-encoding on the way into the store would break the byte-for-byte equality
// checked below.
TEST_F(ServerTest, PublishAnswersWithTheMessageEventAndStoresTheBodyByteForByte) {
    const std::string body = "{\"type\":\"answer\",\"text\":\"line\\nbreak \xC3\xA9\"}\n\t\"quoted\"";
    const auto r = probe::request("POST", url("/topic_1"), body, {"Content-Type: application/json"});
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.content_type, "application/json");

    const auto stored = server.messages("topic_1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].message, body);
    // The server-made id must be exactly 12 ASCII letters or digits.
    EXPECT_TRUE(std::regex_match(stored[0].id, std::regex("[A-Za-z0-9]{12}"))) << stored[0].id;
    // The stored time comes from the server's clock at publish and may differ from the test's
    // clock by up to 2 seconds either way.
    EXPECT_LE(std::abs(stored[0].time - static_cast<std::int64_t>(std::time(nullptr))), 2);
    // Expiry is fixed at 12 hours, that is 43200 seconds, after the publish time.
    EXPECT_EQ(stored[0].expires, stored[0].time + 12 * 3600);
    // The publish answer is the same event line that poll and stream emit, followed by one
    // newline, so message_event_json is the single reference for all three.
    EXPECT_EQ(r.body, message_event_json(stored[0]) + "\n");
    EXPECT_EQ(r.body.find("{\"id\":\"" + stored[0].id + "\",\"time\":"), 0u);
    // Inside the event the message is a JSON string: each quote becomes \", the body's own
    // backslash-n becomes \\n, the real newline and tab become \n and \t, and the non-ASCII bytes
    // pass unescaped.
    EXPECT_NE(
        r.body.find(",\"event\":\"message\",\"topic\":\"topic_1\",\"message\":\"{\\\"type\\\":\\\"answer\\\","
                    "\\\"text\\\":\\\"line\\\\nbreak \xC3\xA9\\\"}\\n\\t\\\"quoted\\\"\"}"),
        std::string::npos)
        << r.body;

    // Exactly one request is logged; the header lookups here and in the Expect test use different
    // letter case from what was sent, so the lookup must ignore case.
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/topic_1");
    EXPECT_EQ(log[0].header("content-type"), "application/json");
    EXPECT_EQ(log[0].body, body);
}

TEST_F(ServerTest, PutPublishesAndEmptyBodyBecomesTriggered) {
    ASSERT_EQ(probe::request("PUT", url("/t"), "by put").status, 200);
    // An empty body is stored as "triggered", and messages() returns the topic's messages in
    // publish order.
    ASSERT_EQ(probe::request("POST", url("/t"), "").status, 200);
    const auto stored = server.messages("t");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].message, "by put");
    EXPECT_EQ(stored[1].message, "triggered");
}

TEST_F(ServerTest, LargeBodyWithExpectContinueIsInvitedAndArrivesWhole) {
    // A client that asks "Expect: 100-continue" holds its body back until it is invited (libcurl would wait a
    // second for the invitation); the invitation must come before any of the body is sent.
    const std::string body(3 * 1024 * 1024, 'x');
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    // Only the head is sent, so the server has to answer before any body bytes exist; if it waited
    // for the body, read_head would get nothing.
    ASSERT_TRUE(connection.send("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n"));
    const auto invitation = connection.read_head();
    ASSERT_TRUE(invitation.has_value()) << "no answer to the head alone";
    EXPECT_EQ(*invitation, "HTTP/1.1 100 Continue\r\n");

    // The 3 MiB body (3,145,728 bytes) must be stored whole, not cut at some buffer size.
    ASSERT_TRUE(connection.send(body));
    const auto head = connection.read_head();
    ASSERT_TRUE(head.has_value()) << "no final answer after the body";
    EXPECT_EQ(head->rfind("HTTP/1.1 200 ", 0), 0u) << *head;
    ASSERT_EQ(server.messages("big").size(), 1u);
    EXPECT_EQ(server.messages("big")[0].message, body);
    // The Expect header stays in the request log after the server has acted on it.
    EXPECT_EQ(server.requests().at(0).header("Expect"), "100-continue");
}

TEST_F(ServerTest, PollHonoursSince) {
    const std::int64_t now = std::time(nullptr);
    // publish() with an explicit time back-dates messages to now-100 and now-50, and the HTTP
    // publish below gets the current time.
    const auto old = server.publish("p", "old", now - 100);
    const auto middle = server.publish("p", "middle", now - 50);
    ASSERT_EQ(probe::request("POST", url("/p"), "new").status, 200);
    const auto newest = server.messages("p").back();

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Timestamps are inclusive: since=now-50 keeps "middle" and now-49 drops it. "1m" means
    // now-60, which falls between old and middle. An id selects only messages after it, so an
    // unknown id and "none" give nothing, and "latest" gives only the last message.
    const std::vector<Case> cases = {
        {"poll=1", {"old", "middle", "new"}},
        {"poll=1&since=all", {"old", "middle", "new"}},
        {"poll=1&since=" + std::to_string(now - 50), {"middle", "new"}},
        {"poll=1&since=" + std::to_string(now - 49), {"new"}},
        {"poll=1&since=1m", {"middle", "new"}},
        {"poll=1&since=" + old.id, {"middle", "new"}},
        {"poll=1&since=" + middle.id, {"new"}},
        {"poll=1&since=" + newest.id, {}},
        {"poll=1&since=ZZZZZZZZZZZZ", {}},
        {"poll=1&since=latest", {"new"}},
        {"poll=1&since=none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = probe::request("GET", url("/p/json?" + c.query), {}, {"Accept: application/x-ndjson"});
        ASSERT_EQ(r.status, 200) << r.error;
        EXPECT_EQ(r.content_type, "application/x-ndjson; charset=utf-8");
        std::string expected;
        // Expected lines are built by walking the store in its own order, so the comparison checks
        // order as well as selection.
        for (const auto& m : server.messages("p"))
            if (std::find(c.expected.begin(), c.expected.end(), m.message) != c.expected.end())
                expected += message_event_json(m) + "\n";
        EXPECT_EQ(r.body, expected);
    }
    // A since value that is neither a time, a duration, an id nor a keyword is rejected with 400.
    EXPECT_EQ(probe::request("GET", url("/p/json?poll=1&since=yesterday")).status, 400);
    // Polling a topic that has never been published to gives an empty body rather than an error.
    EXPECT_EQ(probe::request("GET", url("/other/json?poll=1")).body, "");
}

TEST_F(ServerTest, LiveStreamSendsOpenThenCachedThenLiveMessagesAndKeepalives) {
    const std::int64_t now = std::time(nullptr);
    server.publish("live", "before start", now - 10);
    const auto cached = server.publish("live", "cached", now);
    // A 150 ms keepalive makes sure one arrives well inside the 2 s read at the end.
    server.set_keepalive(150ms);

    // since=now keeps "cached", which was published at now, and drops "before start" at now-10.
    auto stream = open_stream("/live/json?since=" + std::to_string(now));
    auto lines = probe::split_lines(stream->read_lines(2));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\{"id":"[A-Za-z0-9]{12}","time":\d+,"event":"open","topic":"live"\})")))
        << lines[0];
    EXPECT_EQ(lines[1], message_event_json(cached));

    // A publish that came before the stream was registered could be missed, so the test waits for
    // the registration first.
    ASSERT_TRUE(server.wait_for_subscribers("live", 1, 2s));
    const auto published = server.publish("live", "while subscribed");
    // This message on another topic must not reach the stream; the very next line has to be the
    // subscribed one.
    server.publish("elsewhere", "not for this stream");
    EXPECT_EQ(stream->read_lines(1), message_event_json(published) + "\n");

    const auto keepalive = stream->read_lines(1, 2s);
    EXPECT_TRUE(std::regex_match(
        keepalive,
        std::regex(R"(\{"id":"[A-Za-z0-9]{12}","time":\d+,"event":"keepalive","topic":"live"\}\n)")))
        << keepalive;
}

// Without since the stream starts at the moment of subscribing, so the first line after the open
// event is the live message, not the cached one.
TEST_F(ServerTest, StreamWithoutSinceSendsNoCachedMessages) {
    server.publish("quiet", "cached");
    auto stream = subscribe("quiet");
    const auto live = server.publish("quiet", "live");
    EXPECT_EQ(stream->read_lines(1), message_event_json(live) + "\n");
}

TEST_F(ServerTest, KeepaliveIntervalChangeReachesAnOpenStream) {
    // The default is 45 s; if the change did not reach the already open stream, the next keepalive
    // would come only after 45 s and the 2 s read would time out.
    EXPECT_EQ(server.keepalive(), 45s);
    auto stream = subscribe("ka");
    server.set_keepalive(100ms);
    EXPECT_NE(stream->read_lines(1, 2s).find("\"event\":\"keepalive\""), std::string::npos);
}

TEST_F(ServerTest, ManySubscribersEachSeeEveryMessageOnceInOneOrder) {
    // 16 streams each have to receive all 4 × 25 = 100 messages.
    constexpr int subscribers = 16, publishers = 4, per_publisher = 25;
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < subscribers; ++i) {
        streams.push_back(open_stream("/crowd/json"));
        // Consumes the open line so that later reads start at the first message.
        streams.back()->read_lines(1);
    }
    ASSERT_TRUE(server.wait_for_subscribers("crowd", subscribers, 5s));

    std::vector<std::thread> threads;
    for (int p = 0; p < publishers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_publisher; ++i)
                probe::request("POST", url("/crowd"), "p" + std::to_string(p) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();

    const auto stored = server.messages("crowd");
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(publishers * per_publisher));
    std::string expected;
    // The publishers interleave unpredictably, but every stream must carry each message once, in
    // the store's order.
    for (const auto& m : stored) expected += message_event_json(m) + "\n";
    for (auto& s : streams) {
        // Keepalives (45 s apart) cannot fall into this window, so the lines are exactly the messages.
        EXPECT_EQ(s->read_lines(stored.size()), expected);
    }
}

TEST_F(ServerTest, MalformedOrUnknownRequestsAreAnsweredAndTheServerStaysUp) {
    struct Case {
        std::string request;
        std::string status_line;
    };
    // The 400, 501, 413 and 431 cases send no "Connection: close", so read_to_close ends only if
    // the server closes after the error by itself; the 404 cases are well-formed requests and ask
    // for the close. The 999999999999 length must be refused from the head alone.
    const std::vector<Case> cases = {
        {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET nopath HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /t/json HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /t HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /t HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400 Bad Request"},
        {"POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /t HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
        {"POST /t HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "HTTP/1.1 413 Content Too Large"},
        {"GET /t/json HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /not/a/route HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /t HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"DELETE /t HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + std::string(65, 'a') + "/json HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        // Each case gets a fresh connection, since a bad request ends the one it arrived on.
        RawConnection raw(server.port());
        ASSERT_TRUE(raw.send(c.request));
        const std::string answer = raw.read_to_close(2s);
        EXPECT_TRUE(answer.starts_with(c.status_line + "\r\n")) << answer.substr(0, 80);
    }
    // A chunked request body is decoded; the connection stays usable for a second request.
    RawConnection raw(server.port());
    // Two requests are pipelined in one send: a chunked body whose chunk-size line carries an
    // extension, with chunks of 3 and 2 bytes giving "abcde", then a poll on the same connection.
    ASSERT_TRUE(raw.send(
        "POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
        "GET /t/json?poll=1 HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const std::string answers = raw.read_to_close(2s);
    ASSERT_EQ(server.messages("t").size(), 1u);
    EXPECT_EQ(server.messages("t")[0].message, "abcde");
    const std::string event = message_event_json(server.messages("t")[0]);
    // The event appears twice, first as the publish answer and then in the poll; the second search
    // starts just after the first hit.
    EXPECT_NE(answers.find(event, answers.find(event) + 1), std::string::npos)
        << answers;  // publish, then poll
    // After all the bad input the server still accepts an ordinary publish.
    EXPECT_EQ(probe::request("POST", url("/t"), "still up").status, 200);
}

}  // namespace
}  // namespace ntfy_test
