/*
 * Serves the test server's control endpoints: handle_control matches the request's path and
 * method, then either changes the NtfyTestServer or reads its state, and every path returns a
 * ControlReply. Fault settings arrive as a flat JSON object. apply_fault_body checks that object
 * key by key against a copy of the server's current faults, so the server gets the new set only
 * when every key is valid. Logs and stored messages come back as newline-delimited JSON, one
 * object per line. A down request takes no action here: it only sets down_for on the reply, for
 * the caller to act on after sending it.
 */
#include "control.hpp"

#include <charconv>

#include "json_text.hpp"

namespace ntfy_test {
namespace {

// The text goes through append_json_string, so quotes or control characters in a message still
// give valid JSON of the form {"error":"..."}.
ControlReply error_reply(int status, std::string_view text) {
    ControlReply reply{status, "application/json", "{\"error\":", std::nullopt};
    append_json_string(reply.body, text);
    reply.body += "}\n";
    return reply;
}

ControlReply ok_reply() {
    return ControlReply{200, "application/json", "{\"ok\":true}\n", std::nullopt};
}

ControlReply ndjson_reply(std::string body) {
    return ControlReply{200, "application/x-ndjson; charset=utf-8", std::move(body), std::nullopt};
}

// Applies the members of a POST /_test/fault body; an unknown key or a wrong type refuses the whole body.
std::expected<void, std::string> apply_fault_body(NtfyTestServer& server, std::string_view body) {
    auto object = parse_flat_object(body);
    if (!object) return std::unexpected(object.error());
    // Works on a copy so that a later bad key leaves the server untouched: for
    // {"poll_status":503,"bogus":1} the 503 lands only in the copy and the reply is 400 "unknown
    // knob: bogus".
    Faults faults = server.faults();
    // Held aside because keepalive is set through its own setter, and only after the whole body
    // has passed.
    std::optional<std::chrono::milliseconds> keepalive;
    for (const auto& [key, value] : *object) {
        const auto* number = std::get_if<std::int64_t>(&value);
        const bool null = std::holds_alternative<std::nullptr_t>(value);
        // null clears a status knob; any other value must be an integer from 200 to 599, so 199,
        // 600, "503" and true are refused.
        const auto status_of = [&](std::optional<int>& field) -> std::expected<void, std::string> {
            if (null) {
                field.reset();
                return {};
            }
            if (!number || *number < 200 || *number > 599)
                return std::unexpected(key + ": a status from 200 to 599 or null");
            field = static_cast<int>(*number);
            return {};
        };
        // Count knobs take only a non-negative integer; null is refused here, and
        // close_after_lines handles null itself before reaching this.
        const auto count_of = [&](auto assign) -> std::expected<void, std::string> {
            if (!number || *number < 0) return std::unexpected(key + ": a count of 0 or more");
            assign(*number);
            return {};
        };
        // Default-constructed as success, so the branches that handle null or a string directly
        // need not assign it.
        std::expected<void, std::string> applied;
        if (key == "stream_status") {
            applied = status_of(faults.stream_status);
        } else if (key == "poll_status") {
            applied = status_of(faults.poll_status);
        } else if (key == "publish_status") {
            applied = status_of(faults.publish_status);
        } else if (key == "all_status") {
            applied = status_of(faults.all_status);
        } else if (key == "close_after_lines") {
            if (null)
                faults.close_after_lines.reset();
            else
                applied =
                    count_of([&](std::int64_t n) { faults.close_after_lines = static_cast<std::size_t>(n); });
        } else if (key == "chunk_bytes") {
            applied = count_of([&](std::int64_t n) { faults.chunk_bytes = static_cast<std::size_t>(n); });
        } else if (key == "chunk_pause_ms") {
            applied = count_of([&](std::int64_t n) { faults.chunk_pause = std::chrono::milliseconds(n); });
        } else if (key == "delay_ms") {
            applied = count_of([&](std::int64_t n) { faults.delay = std::chrono::milliseconds(n); });
        } else if (key == "keepalive_ms") {
            applied = count_of([&](std::int64_t n) { keepalive = std::chrono::milliseconds(n); });
        } else if (key == "poll_charset") {
            if (null)
                faults.poll_charset.reset();
            else if (const auto* text = std::get_if<std::string>(&value))
                faults.poll_charset = *text;
            else
                applied = std::unexpected(key + ": a string or null");
        } else {
            applied = std::unexpected("unknown knob: " + key);
        }
        // Keys are applied in order, so a duplicate key's later value wins, and the first error
        // ends the loop.
        if (!applied) return applied;
    }
    server.set_faults(std::move(faults));
    if (keepalive) server.set_keepalive(*keepalive);
    return {};
}

}  // namespace

ControlReply handle_control(NtfyTestServer& server, const HttpRequest& request) {
    const std::string_view path = request.path();
    const std::string_view method = request.method;

    if (path == "/_test/fault" && method == "POST") {
        if (auto applied = apply_fault_body(server, request.body); !applied)
            return error_reply(400, applied.error());
        return ok_reply();
    }
    if (path == "/_test/fault" && method == "DELETE") {
        server.clear_faults();
        return ok_reply();
    }
    if (path == "/_test/down" && method == "POST") {
        const std::string seconds = request.query_param("seconds").value_or("");
        double value = -1;
        // from_chars accepts a decimal such as "1.5", which becomes 1500 ms below; an empty value,
        // a leading '+' or trailing text is refused.
        const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
        if (seconds.empty() || ec != std::errc{} || end != seconds.data() + seconds.size() || value < 0 ||
            value > 86400)
            return error_reply(400, "seconds: a number from 0 to 86400");
        ControlReply reply = ok_reply();
        // The integer cast cuts off fractions of a millisecond: 0.0019 seconds gives 1 ms.
        reply.down_for = std::chrono::milliseconds(static_cast<std::int64_t>(value * 1000));
        return reply;
    }
    if (path == "/_test/log" && method == "GET") {
        std::string body;
        for (const auto& entry : server.requests()) body += logged_request_json(entry) + "\n";
        return ndjson_reply(std::move(body));
    }
    if (path.starts_with("/_test/messages/") && method == "GET") {
        std::string body;
        // 16 is the length of "/_test/messages/"; the rest of the raw path, with no
        // percent-decoding, names the topic.
        for (const auto& m : server.messages(path.substr(16))) body += message_event_json(m) + "\n";
        return ndjson_reply(std::move(body));
    }
    if (path.starts_with("/_test/raw/") && method == "POST") {
        // 11 here and 17 below are the lengths of "/_test/raw/" and "/_test/long-line/"; the reply
        // reports the stream count the server returns.
        const std::size_t streams = server.write_raw(path.substr(11), request.body);
        return ControlReply{200, "application/json", "{\"streams\":" + std::to_string(streams) + "}\n",
                            std::nullopt};
    }
    if (path.starts_with("/_test/long-line/") && method == "POST") {
        const std::string bytes = request.query_param("bytes").value_or("");
        std::uint64_t filler = 0;
        // Parsed as unsigned, so a minus sign fails the parse and gets the 400.
        const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), filler);
        if (bytes.empty() || ec != std::errc{} || end != bytes.data() + bytes.size())
            return error_reply(400, "bytes: a count of 0 or more");
        const std::size_t streams = server.write_long_line(path.substr(17), filler, request.body);
        return ControlReply{200, "application/json", "{\"streams\":" + std::to_string(streams) + "}\n",
                            std::nullopt};
    }
    return error_reply(404, "no such control endpoint");
}

}  // namespace ntfy_test
