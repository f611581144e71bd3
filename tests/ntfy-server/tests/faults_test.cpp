// The fault knobs: each does what it says, in process and through the /_test/ control endpoints.
#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.hpp"

namespace ntfy_test {
namespace {

using namespace std::chrono_literals;
using probe::RawConnection;
using ChunkState = RawConnection::ChunkState;

// Adds a poll of is_up for tests that switch the server off over HTTP, where the change happens on
// the server's own timing.
class FaultsTest : public ServerFixture {
  protected:
    // True once the server is up (or down) as asked, within `limit`.
    bool up_within(bool up, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Checks every 10 ms, so the result can lag the actual change by about that much.
        while (server.is_up() != up) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(FaultsTest, StatusKnobAnswersEveryRequestOfItsKind) {
    struct Case {
        RequestKind kind;
        int status;
        long stream, poll, publish;  // the status each kind of request then gets
    };
    // Each row sets one status knob. Faults are cleared before each row, so only that row's
    // setting applies.
    const std::vector<Case> cases = {
        {RequestKind::stream, 404, 404, 200, 200},
        {RequestKind::poll, 500, 200, 500, 200},
        {RequestKind::publish, 503, 200, 200, 503},
        {RequestKind::all, 502, 502, 502, 502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.clear_faults();
        server.set_status(c.kind, c.status);
        const std::size_t stored_before = server.messages("s").size();

        RawConnection stream(server.port());
        stream.send("GET /s/json HTTP/1.1\r\nConnection: close\r\n\r\n");
        // A 200 stream never ends, so only its head is checked after a short 300 ms read. An error
        // answer closes the connection, which gets up to 2 s.
        const auto stream_answer = stream.read_to_close(c.stream == 200 ? 300ms : 2s);
        EXPECT_TRUE(stream_answer.starts_with("HTTP/1.1 " + std::to_string(c.stream) + " ")) << stream_answer;
        EXPECT_EQ(probe::request("GET", url("/s/json?poll=1")).status, c.poll);
        EXPECT_EQ(probe::request("POST", url("/s"), "m").status, c.publish);
        // A refused publish stores nothing, so the count grows only when the publish gets 200.
        EXPECT_EQ(server.messages("s").size(), stored_before + (c.publish == 200 ? 1 : 0));
    }
    // A status for the kind wins over the one for every request; control endpoints are never affected.
    server.set_status(RequestKind::all, 500);
    server.set_status(RequestKind::publish, 201);
    EXPECT_EQ(probe::request("POST", url("/s"), "m").status, 201);
    EXPECT_EQ(probe::request("GET", url("/_test/log")).status, 200);
}

TEST_F(FaultsTest, CloseAfterLinesEndsTheBodyCleanly) {
    server.publish("c", "one");
    server.publish("c", "two");
    server.publish("c", "three");
    server.set_close_after_lines(3);  // open + two cached messages
    RawConnection stream(server.port());
    stream.send("GET /c/json?since=all HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stream.read_head());
    // The third message never goes out: after three lines the body ends with a zero-size chunk,
    // and then the server closes the socket.
    EXPECT_EQ(probe::split_lines(stream.read_lines(3)).size(), 3u);
    EXPECT_EQ(stream.next_chunk().state, ChunkState::last_chunk);
    EXPECT_EQ(stream.next_chunk(1s).state, ChunkState::closed);
}

TEST_F(FaultsTest, ChunkBytesSplitsEveryLineIntoSeparateChunks) {
    server.set_chunk_bytes(5);
    // Copies the current faults so the chunk_bytes just set is kept while chunk_pause is added.
    server.set_faults([&] {
        Faults f = server.faults();
        f.chunk_pause = 2ms;
        return f;
    }());
    RawConnection stream(server.port());
    stream.send("GET /k/json HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stream.read_head());
    // The publish must come after the subscriber joins. Otherwise the message would sit only in
    // the cache, which a stream without since= does not send.
    ASSERT_TRUE(server.wait_for_subscribers("k", 1, 2s));
    const auto message = server.publish("k", "a message long enough to need many chunks");

    std::string received;
    std::vector<std::size_t> sizes;
    const auto expected_bytes = [&] {
        // The open line first, then the message line; neither shares a chunk with the other.
        return std::count(received.begin(), received.end(), '\n') < 2;
    };
    while (expected_bytes()) {
        const auto chunk = stream.next_chunk();
        ASSERT_EQ(chunk.state, ChunkState::data);
        received += chunk.data;
        sizes.push_back(chunk.data.size());
    }
    const auto lines = probe::split_lines(received);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], message_event_json(message));
    std::size_t line_start = 0;
    for (const auto& line : lines) {  // every piece is 5 bytes but the last of each line
        // A line's pieces include its line feed: a 12-character line is 13 bytes, (13 + 4) / 5 = 3
        // pieces of 5, 5 and 3.
        const std::size_t pieces = (line.size() + 1 + 4) / 5;
        for (std::size_t i = 0; i < pieces; ++i)
            EXPECT_EQ(sizes.at(line_start + i), i + 1 < pieces ? 5u : (line.size() + 1) - 5 * (pieces - 1));
        line_start += pieces;
    }
    // No chunk arrived beyond those the two lines account for.
    EXPECT_EQ(line_start, sizes.size());
}

TEST_F(FaultsTest, DelayHoldsTheAnswerBack) {
    server.set_delay(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe::request("POST", url("/d"), "late").status, 200);
    // The answer may not arrive before the delay has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    server.set_delay(0ms);
}

TEST_F(FaultsTest, PollCharsetKnobSetsTheContentTypeParameter) {
    server.publish("cs", "caf\xE9");  // Latin-1 bytes, as a server in that charset would send them
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"iso-8859-1", "application/x-ndjson; charset=iso-8859-1"},
        {std::nullopt, "application/x-ndjson"},
        {"utf-8", "application/x-ndjson; charset=utf-8"},
    };
    for (const auto& [charset, content_type] : cases) {
        // nullopt in the middle shows the knob can drop the parameter after it was set.
        server.set_poll_charset(charset);
        const auto r = probe::request("GET", url("/cs/json?poll=1"));
        EXPECT_EQ(r.content_type, content_type);
        // The body bytes are the same for every charset; the knob only changes the Content-Type
        // header.
        EXPECT_NE(r.body.find("\"message\":\"caf\xE9\""), std::string::npos);
    }
}

TEST_F(FaultsTest, RawWritesReachTheStreamByteForByte) {
    auto stream = subscribe("raw");
    const std::string big(8 * 1024 * 1024, 'L');
    const std::vector<std::string> writes = {
        "not json \xFF\xFE bad utf-8\n", "crlf line\r\n", "\n", "   \n", big + "\n", "last line without feed",
    };
    // The open line, the raw writes, then one long line made by the server and one asked for over HTTP.
    server.set_close_after_lines(1 + writes.size() + 2);
    // write_raw returns how many streams it reached. Each call counts as one line whatever it
    // holds, so "\n" and the unterminated last write count alike.
    for (const auto& w : writes) EXPECT_EQ(server.write_raw("raw", w), 1u);
    EXPECT_EQ(server.write_long_line("raw", 200'000, "\nafter\n"), 1u);
    // A bytes value that is not a number is refused with 400.
    EXPECT_EQ(probe::request("POST", url("/_test/long-line/raw?bytes=soon")).status, 400);
    EXPECT_EQ(probe::request("POST", url("/_test/long-line/raw?bytes=70000"), "!\n").body,
              "{\"streams\":1}\n");
    std::string expected;
    for (const auto& w : writes) expected += w;
    // The filler is 'x' bytes followed by the suffix given: 200000 and "\nafter\n" from the
    // in-process call, then 70000 and the POST body "!\n".
    expected += std::string(200'000, 'x') + "\nafter\n" + std::string(70'000, 'x') + "!\n";

    std::string received;
    for (;;) {
        const auto chunk = stream->next_chunk();
        if (chunk.state != ChunkState::data) {
            // The ninth line reaches close_after_lines, so the body must end with the last chunk,
            // not a close or a timeout.
            EXPECT_EQ(chunk.state, ChunkState::last_chunk);
            break;
        }
        received += chunk.data;
    }
    EXPECT_EQ(received.size(), expected.size());
    // Compared with == so a mismatch does not print two 8 MiB strings; the size check above gives
    // the readable part.
    EXPECT_TRUE(received == expected);
    // A topic with no open stream gets 0.
    EXPECT_EQ(server.write_raw("nobody-listens", "x\n"), 0u);
}

TEST_F(FaultsTest, GoDownClosesEverythingAndComesBackOnTheSamePort) {
    const std::uint16_t port = server.port();
    const auto kept = server.publish("d", "kept over the outage");
    auto stream = subscribe("d");

    server.go_down();
    EXPECT_FALSE(server.is_up());
    EXPECT_EQ(stream->next_chunk(2s).state, ChunkState::closed);  // cut, not ended with the last chunk
    EXPECT_EQ(server.subscriber_count("d"), 0u);
    EXPECT_EQ(probe::request("GET", url("/d/json?poll=1")).status, 0);  // refused

    // come_back reopens on the same port, and the poll below shows the cached message survived the
    // outage.
    ASSERT_TRUE(server.come_back().has_value());
    EXPECT_EQ(server.port(), port);
    const auto r = probe::request("GET", url("/d/json?poll=1"));
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, message_event_json(kept) + "\n");
}

TEST_F(FaultsTest, ControlEndpointsSetKnobsGoDownAndReport) {
    // One body sets several knobs at once; a null poll_charset clears the charset.
    auto r = probe::request("POST", url("/_test/fault"),
                            R"({"publish_status":503,"close_after_lines":2,"chunk_bytes":7,"delay_ms":0,)"
                            R"("keepalive_ms":250,"poll_charset":null})");
    ASSERT_EQ(r.status, 200) << r.body;
    Faults f = server.faults();
    EXPECT_EQ(f.publish_status, 503);
    EXPECT_EQ(f.close_after_lines, 2u);
    EXPECT_EQ(f.chunk_bytes, 7u);
    EXPECT_EQ(f.poll_charset, std::nullopt);
    EXPECT_EQ(server.keepalive(), 250ms);
    EXPECT_EQ(probe::request("POST", url("/x"), "refused").status, 503);

    for (const std::string bad :
         {R"({"no_such_knob":1})", R"({"publish_status":42})", R"({"chunk_bytes":"7"})", "{"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(probe::request("POST", url("/_test/fault"), bad).status, 400);
    }
    EXPECT_EQ(server.faults().chunk_bytes, 7u);  // a refused body changes nothing

    // DELETE clears the knobs, as the return of publish_status to nullopt shows.
    EXPECT_EQ(probe::request("DELETE", url("/_test/fault")).status, 200);
    EXPECT_EQ(server.faults().publish_status, std::nullopt);
    ASSERT_EQ(probe::request("POST", url("/x"), "accepted").status, 200);

    const auto messages = probe::request("GET", url("/_test/messages/x"));
    EXPECT_EQ(messages.body, message_event_json(server.messages("x").at(0)) + "\n");
    // The first entry is the publish that got 503: publishes are logged even when a status knob
    // refuses them.
    const auto log = probe::split_lines(probe::request("GET", url("/_test/log")).body);
    ASSERT_EQ(log.size(), 2u);  // the two publishes; control requests are not logged
    EXPECT_NE(log[1].find(R"("method":"POST","target":"/x",)"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find(R"("body":"accepted")"), std::string::npos) << log[1];

    // A seconds value that is not a number is refused.
    EXPECT_EQ(probe::request("POST", url("/_test/down?seconds=soon")).status, 400);
    // Down for 1.5 s: long enough that a slow machine still sees the outage it waited for.
    ASSERT_EQ(probe::request("POST", url("/_test/down?seconds=1.5")).status, 200);
    // The outage must start within 1 s of the answer. up_within(true, 10s) then waits for the
    // server to come back by itself.
    ASSERT_TRUE(up_within(false, 1s));
    EXPECT_EQ(probe::request("GET", url("/x/json?poll=1")).status, 0);
    ASSERT_TRUE(up_within(true, 10s));
    EXPECT_EQ(probe::request("GET", url("/x/json?poll=1")).status, 200);
}

}  // namespace
}  // namespace ntfy_test
