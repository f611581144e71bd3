/*
 * Reads JSON text into an untyped Value and describes values for error messages. parse_value gives
 * a Cursor and a Builder to the scanner's single loop. The scanner calls the Builder for each
 * string, number, word, key and container boundary. The Builder keeps open containers on its own
 * vectors, so depth costs heap rather than call frames. describe_found spells each kind the way
 * the type-error messages show it.
 */
#include "model/json/reader.hpp"

#include <vector>

#include "model/json/scanner.hpp"
#include "model/json/text_form.hpp"

namespace vorn::json {

namespace {

using detail::Cursor;

// Builds the value from the scanner's events: open containers wait on a stack and join their parent when
// they close. A repeated key keeps its last value.
class Builder {
  public:
    // Called once after a successful scan; it moves the result out, leaving result_ moved-from.
    Value take_result() { return std::move(result_); }

    bool string(Cursor& c) {
        // A fresh buffer, not the cursor's scratch, because the text is moved into the value.
        std::string text;
        if (!detail::read_string(c, text)) return false;
        add(Value(std::move(text)));
        return true;
    }
    bool key(Cursor& c) {
        // The slot pushed by begin_object holds one pending key at a time, so the previous
        // member's key is cleared before the next is decoded into it.
        keys_.back().clear();
        return detail::read_string(c, keys_.back());
    }
    bool number(Cursor& c) {
        detail::Number number;
        // A whole non-negative token that fits 64 bits comes back Unsigned without convert_number,
        // e.g. "42"; "-5" and "1.5" take the converting path.
        if (!detail::scan_number<true>(c, &number)) return false;
        switch (number.kind) {
            case detail::Number::Kind::Unsigned:
                add(Value(number.unsigned_value));
                break;
            case detail::Number::Kind::Negative:
                add(Value(number.negative_value));
                break;
            case detail::Number::Kind::Floating:
                add(Value(number.floating_value));
                break;
        }
        return true;
    }
    void word(char first) {
        // The scanner has already matched the whole word, so its first letter decides: 'n' null,
        // 't' true, otherwise false.
        if (first == 'n')
            add(Value(nullptr));
        else
            add(Value(first == 't'));
    }
    void begin_array() { open_.emplace_back(Array{}); }
    // Only objects push a key slot, so keys_.back() always belongs to the innermost open object.
    void begin_object() {
        open_.emplace_back(Object{});
        keys_.emplace_back();
    }
    void end_array() { close(); }
    void end_object() {
        keys_.pop_back();  // before joining the parent, whose pending key is then on top
        close();
    }

  private:
    void close() {
        // Moved out before the pop so it can join the new top, or become the result when nothing
        // stays open.
        Value done = std::move(open_.back());
        open_.pop_back();
        add(std::move(done));
    }
    void add(Value value) {
        // A top-level scalar such as "5" lands here directly. Inside an object, insert_or_assign
        // makes {"a":1,"a":2} keep 2.
        if (open_.empty()) {
            result_ = std::move(value);
        } else if (auto* array = std::get_if<Array>(&open_.back().data)) {
            array->push_back(std::move(value));
        } else {
            open_.back().as_object().insert_or_assign(keys_.back(), std::move(value));
        }
    }

    std::vector<Value> open_;
    std::vector<std::string> keys_;  // the pending key of each open object
    Value result_;
};

}  // namespace

std::expected<Value, ReadError> parse_value(std::string_view text) {
    Cursor c(text);
    Builder builder;
    // On failure the partly built containers are dropped with the builder; the error comes from
    // the cursor.
    if (!detail::scan_value(c, builder)) return std::unexpected(c.error());
    detail::skip_white_space(c);
    // The scanner stops once one value is complete, so this check is what rejects "1 2".
    if (c.p != c.end) {
        c.fail_here("trailing characters");
        return std::unexpected(c.error());
    }
    return builder.take_result();
}

std::string invalid_type(const Value& found, std::string_view expected) {
    return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string describe_found(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "boolean `true`" : "boolean `false`";
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                // Both integer kinds print alike, so a message never shows whether an integer was
                // signed.
                return "integer `" + std::to_string(v) + "`";
            } else if constexpr (std::is_same_v<T, double>) {
                std::string text = "floating point `";
                detail::append_double(text, v);
                return text + "`";
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string text = "string ";
                detail::append_quoted_for_message(text, v);
                return text;
            } else if constexpr (std::is_same_v<T, Array>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        value.data);
}

}  // namespace vorn::json
