/*
 * Turns a since= value into a Since, then picks cached messages with it. parse_since tries the
 * value in a fixed order: keywords, plain seconds, a duration, then a message id, so the first
 * reading that fits wins. select_since then filters a topic's message list by the kind chosen.
 */
#include "since.hpp"

#include <algorithm>
#include <charconv>

namespace ntfy_test {
namespace {

// Accepts only a whole string of decimal digits that fits in int64. "-5" fails the sign check,
// "+5" and "12ab" fail because from_chars stops early, and a 20-digit value fails by overflow.
std::optional<std::int64_t> parse_digits(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || text[0] == '-')
        return std::nullopt;
    return value;
}

bool is_message_id(std::string_view text) {
    return text.size() == 12 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

std::expected<Since, std::string> parse_since(const std::optional<std::string>& since, bool poll,
                                              std::int64_t now) {
    using Kind = Since::Kind;
    if (!since || since->empty()) return Since{poll ? Kind::all : Kind::none, 0, {}};
    const std::string_view text = *since;
    if (text == "all") return Since{Kind::all, 0, {}};
    if (text == "none") return Since{Kind::none, 0, {}};
    if (text == "latest") return Since{Kind::latest, 0, {}};
    // A plain number is absolute Unix seconds, so a 12-character id made only of digits is read as
    // a time and never reaches the id check.
    if (const auto seconds = parse_digits(text)) return Since{Kind::time, *seconds, {}};
    if (text.size() >= 2) {
        const auto amount = parse_digits(text.substr(0, text.size() - 1));
        std::int64_t unit = 0;
        switch (text.back()) {
            case 's':
                unit = 1;
                break;
            case 'm':
                unit = 60;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'd':
                unit = 86400;
                break;
            default:
                break;
        }
        // Checking amount against now / unit keeps amount * unit at or below now, so the result is
        // never negative and cannot overflow. With now = 1000, "10m" gives 1000 - 600 = 400, while
        // "20m" fails the check and falls through to the id test.
        if (amount && unit && *amount <= now / unit) return Since{Kind::time, now - *amount * unit, {}};
    }
    if (is_message_id(text)) return Since{Kind::id, 0, std::string(text)};
    return std::unexpected("invalid since parameter: " + std::string(text));
}

std::vector<StoredMessage> select_since(const std::vector<StoredMessage>& messages, const Since& since) {
    using Kind = Since::Kind;
    switch (since.kind) {
        case Kind::none:
            return {};
        case Kind::all:
            return messages;
        case Kind::latest:
            return messages.empty() ? std::vector<StoredMessage>{}
                                    : std::vector<StoredMessage>{messages.back()};
        case Kind::time: {
            std::vector<StoredMessage> out;
            std::copy_if(messages.begin(), messages.end(), std::back_inserter(out),
                         [&](const StoredMessage& m) { return m.time >= since.time; });
            return out;
        }
        case Kind::id: {
            const auto it = std::find_if(messages.begin(), messages.end(),
                                         [&](const StoredMessage& m) { return m.id == since.id; });
            // Only messages after the first one carrying that id are sent; the matched message
            // itself is left out.
            return it == messages.end() ? std::vector<StoredMessage>{}
                                        : std::vector<StoredMessage>(it + 1, messages.end());
        }
    }
    // Reached only by a kind value outside the five enumerators.
    return {};
}

}  // namespace ntfy_test
