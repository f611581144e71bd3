/*
 * Reads and writes records through a RecordDesc, a table of fields each with a key, a kind, an
 * optional flag and a member accessor that turns an untyped record pointer into the member's
 * address. Text is read with a Cursor in either object form, members by key in any order, or array
 * form, one value per field in declaration order. Values that are already parsed follow the same
 * rules through plain string errors. Writing emits compact objects in declaration order. Field
 * presence is tracked as one bit per field in a 32-bit mask, so indexes stay below 32.
 */
#include "model/record_reader.hpp"

#include <cstring>

#include "model/json/reader.hpp"
#include "model/json/scanner.hpp"
#include "model/json/writer.hpp"

namespace vorn::record {

using json::invalid_type;
using json::detail::Cursor;
using json::detail::fail_invalid_type;
using json::detail::skip_white_space;

// Exact byte comparison in declaration order. For example "Name" does not match "name", and the
// first equal key wins.
std::optional<std::size_t> match_key(const RecordDesc& desc, std::string_view key) {
    for (std::size_t i = 0; i < desc.fields.size(); ++i) {
        const std::string_view declared = desc.fields[i].key;
        if (declared.size() == key.size() && std::memcmp(declared.data(), key.data(), key.size()) == 0)
            return i;
    }
    return std::nullopt;
}

namespace {

// The complaint about the first required field that `seen` (one bit per field, in declaration order) lacks.
std::optional<std::string> missing_field(const RecordDesc& desc, std::uint32_t seen) {
    // For example, with three required fields and seen = 0b101, field 1 is reported.
    for (std::size_t i = 0; i < desc.fields.size(); ++i) {
        if (!desc.fields[i].optional && (seen & (1u << i)) == 0)
            return "missing field `" + std::string(desc.fields[i].key) + "`";
    }
    return std::nullopt;
}

// ---- From text --------------------------------------------------------------------------------------------

// Moves to the place of list value number `index` (0 first), passing over the comma before it; `closed`
// tells that the closing bracket stands there instead (it is not consumed).
bool next_list_value(Cursor& c, std::size_t index, bool& closed) {
    // Index 0 expects no comma. For "[1,]", index 1 passes the comma, then finds `]` and fails
    // with "trailing comma".
    skip_white_space(c);
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a list");
    closed = *c.p == ']';
    if (closed || index == 0) return true;
    if (*c.p != ',') return c.fail_here("expected `,` or `]`");
    ++c.p;
    skip_white_space(c);
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
    if (*c.p == ']') return c.fail_here("trailing comma");
    return true;
}

// Every list of the records: p on the opening bracket; `element` reads one element.
template <class ReadElement>
bool read_list(Cursor& c, ReadElement&& element) {
    // Steps over `[`; the increment after the loop consumes the closing `]` that `next_list_value`
    // left in place.
    ++c.p;
    for (std::size_t index = 0;; ++index) {
        bool closed;
        if (!next_list_value(c, index, closed)) return false;
        if (closed) break;
        if (!element()) return false;
    }
    ++c.p;
    return true;
}

// The opening quote is consumed here; `read_string` starts after it.
bool read_text(Cursor& c, std::string& out) {
    skip_white_space(c);
    if (c.p == c.end || *c.p != '"') return fail_invalid_type(c, "a string");
    ++c.p;
    return json::detail::read_string(c, out);
}

// A leading '-' is let through so a negative number is scanned and reported as an invalid value.
// For example -3 gives "invalid value", while 1.5 gives "invalid type".
bool read_unsigned(Cursor& c, std::uint64_t& out) {
    skip_white_space(c);
    if (c.p == c.end || (*c.p != '-' && !json::detail::is_digit(*c.p))) return fail_invalid_type(c, "u64");
    json::detail::Number number;
    if (!json::detail::scan_number<true>(c, &number)) return false;
    switch (number.kind) {
        case json::detail::Number::Kind::Unsigned:
            out = number.unsigned_value;
            return true;
        case json::detail::Number::Kind::Negative:
            return c.fail("invalid value: " + json::detail::describe_number(number) + ", expected u64", c.p);
        case json::detail::Number::Kind::Floating:
            break;
    }
    return c.fail("invalid type: " + json::detail::describe_number(number) + ", expected u64", c.p);
}

// The first letter picks the word and `read_word` checks it whole, so "tru" fails there after
// `out` has already been set.
bool read_boolean(Cursor& c, bool& out) {
    skip_white_space(c);
    if (c.p != c.end && (*c.p == 't' || *c.p == 'f')) {
        out = *c.p == 't';
        return json::detail::read_word(c, out ? "true" : "false");
    }
    return fail_invalid_type(c, "a boolean");
}

// Only checks for `[`; `read_list` consumes it.
bool read_sequence_start(Cursor& c) {
    skip_white_space(c);
    if (c.p != c.end && *c.p == '[') return true;
    return fail_invalid_type(c, "a sequence");
}

// null leaves an optional field absent: true when it stood here and was read.
bool read_null(Cursor& c, bool& was_null) {
    skip_white_space(c);
    was_null = c.p != c.end && *c.p == 'n';
    return !was_null || json::detail::read_word(c, "null");
}

// A null on an optional field returns before the switch, leaving the slot as it was. A present
// optional is emplaced first and then read into its new value.
bool read_field(Cursor& c, const Field& f, void* record) {
    void* slot = f.member(record);
    if (f.optional) {
        bool was_null;
        if (!read_null(c, was_null)) return false;
        if (was_null) return true;
    }
    switch (f.kind) {
        case Kind::Text: {
            auto* text = f.optional ? &static_cast<std::optional<std::string>*>(slot)->emplace()
                                    : static_cast<std::string*>(slot);
            return read_text(c, *text);
        }
        case Kind::Unsigned: {
            auto* number = f.optional ? &static_cast<std::optional<std::uint64_t>*>(slot)->emplace()
                                      : static_cast<std::uint64_t*>(slot);
            return read_unsigned(c, *number);
        }
        case Kind::Boolean: {
            auto* flag =
                f.optional ? &static_cast<std::optional<bool>*>(slot)->emplace() : static_cast<bool*>(slot);
            return read_boolean(c, *flag);
        }
        case Kind::TextList: {
            if (!read_sequence_start(c)) return false;
            auto& list = *static_cast<std::vector<std::string>*>(slot);
            // Elements are appended, so the list is not cleared before reading.
            return read_list(c, [&] { return read_text(c, list.emplace_back()); });
        }
        case Kind::Record:
            // For an optional record, the descriptor's `emplace` creates the value and returns its
            // address.
            return read_record(c, *f.nested, f.optional ? f.nested->emplace(slot) : slot);
        case Kind::RecordList:
            return read_record_list(c, *f.nested, f.optional ? f.nested->emplace_list(slot) : slot);
    }
    return false;
}

// Members in text order; stops on the closing brace without consuming it.
bool read_members(Cursor& c, const RecordDesc& desc, void* out) {
    // Duplicates are caught only for known keys. Unknown keys are skipped with `skip_value`
    // whatever they repeat.
    std::uint32_t seen = 0;
    for (bool first = true;; first = false) {
        skip_white_space(c);
        if (c.p == c.end) return c.fail_at_end("EOF while parsing an object");
        if (*c.p == '}') break;
        if (!first) {
            if (*c.p != ',') return c.fail_here("expected `,` or `}`");
            ++c.p;
            skip_white_space(c);
            if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
            if (*c.p == '}') return c.fail_here("trailing comma");
        }
        if (*c.p != '"') return c.fail_here("key must be a string");
        ++c.p;
        std::string_view key;
        if (!json::detail::read_key(c, key)) return false;
        const auto index = match_key(desc, key);
        // Checked before the colon and raised without a place; `read_record` places it after the
        // closing brace.
        if (index && (seen & (1u << *index)) != 0)
            return c.fail_unplaced("duplicate field `" + std::string(desc.fields[*index].key) + "`");
        if (!json::detail::read_colon(c)) return false;
        if (!index) {
            if (!json::detail::skip_value(c)) return false;
            continue;
        }
        seen |= 1u << *index;
        if (!read_field(c, desc.fields[*index], out)) return false;
    }
    // Required fields are checked only after the closing brace is reached, and the error is
    // unplaced like a duplicate.
    if (auto missing = missing_field(desc, seen)) return c.fail_unplaced(std::move(*missing));
    return true;
}

// For example, two values for SubAnswer give "invalid length 2, expected struct SubAnswer with 7
// elements".
std::string too_few_values(std::size_t present, const RecordDesc& desc) {
    return "invalid length " + std::to_string(present) + ", expected " + std::string(desc.description) +
           " with " + std::to_string(desc.fields.size()) + " elements";
}

// One value for every field in declaration order; stops on the closing bracket without consuming it.
bool read_values(Cursor& c, const RecordDesc& desc, void* out) {
    // The loop runs to `count` inclusive so one extra value is detected. With three fields,
    // "[a,b,c,d]" fails with "trailing characters" at d, and "[a,b]" closes at index 2 and fails
    // as too few values.
    const std::size_t count = desc.fields.size();
    for (std::size_t index = 0; index <= count; ++index) {
        bool closed;
        if (!next_list_value(c, index, closed)) return false;
        if (closed) return index == count || c.fail_unplaced(too_few_values(index, desc));
        if (index == count) return c.fail_here("trailing characters");
        if (!read_field(c, desc.fields[index], out)) return false;
    }
    return true;
}

}  // namespace

// Accepts either form for every record, nested ones included; any other opening character fails
// with the descriptor's name.
bool read_record(Cursor& c, const RecordDesc& desc, void* out) {
    skip_white_space(c);
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
    const char open = *c.p;
    if (open != '{' && open != '[') return fail_invalid_type(c, desc.description);
    ++c.p;
    const bool read = open == '{' ? read_members(c, desc, out) : read_values(c, desc, out);
    // An error that already has a place is returned unchanged. An unplaced one, with `error_at`
    // still null, is given the position after the closing character.
    if (!read && c.error_at != nullptr) return false;
    // The closing brace or bracket is consumed when it stands here, whether the record's own rules held or
    // not; an error of those rules (repeated or missing key, too few values) is placed after it.
    skip_white_space(c);
    if (c.p != c.end && *c.p == (open == '{' ? '}' : ']')) ++c.p;
    if (!read) c.error_at = c.p;
    return read;
}

bool read_record_list(Cursor& c, const RecordDesc& desc, void* list) {
    if (!read_sequence_start(c)) return false;
    // `append` adds a new element to the list and returns its address for the record reader.
    return read_list(c, [&] { return read_record(c, desc, desc.append(list)); });
}

bool read_optional_record(Cursor& c, const RecordDesc& desc, void* slot) {
    bool was_null;
    if (!read_null(c, was_null)) return false;
    // A null leaves the slot untouched; otherwise the value is emplaced and read as a record.
    return was_null || read_record(c, desc, desc.emplace(slot));
}

std::expected<void, json::ReadError> parse_record(std::string_view text, const RecordDesc& desc, void* out) {
    Cursor c(text);
    if (read_record(c, desc, out)) {
        skip_white_space(c);
        if (c.p == c.end) return {};
        // Falls through to return this error.
        c.fail_here("trailing characters");
    }
    return std::unexpected(c.error());
}

// ---- From a parsed value ----------------------------------------------------------------------------------

namespace {

// The string is copied into `out`.
std::expected<void, std::string> text_from_value(const json::Value& value, std::string& out) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    out = value.as_string();
    return {};
}

// A parsed integer is held as either unsigned or signed 64-bit. A non-negative signed one
// converts, a negative one is an invalid value, and any other kind is an invalid type.
std::expected<void, std::string> unsigned_from_value(const json::Value& value, std::uint64_t& out) {
    if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
        out = *u;
        return {};
    }
    if (const auto* i = std::get_if<std::int64_t>(&value.data)) {
        if (*i >= 0) {
            out = static_cast<std::uint64_t>(*i);
            return {};
        }
        return std::unexpected("invalid value: " + json::describe_found(value) + ", expected u64");
    }
    return std::unexpected(invalid_type(value, "u64"));
}

// Stops at the first failing element; elements already appended stay in the list.
template <class Element>
std::expected<void, std::string> each_element(const json::Value& value, Element&& element) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    for (const json::Value& item : value.as_array())
        if (auto done = element(item); !done) return done;
    return {};
}

// Null on an optional field leaves it as it was, as in the text reader.
std::expected<void, std::string> field_from_value(const json::Value& value, const Field& f, void* record) {
    if (f.optional && value.is_null()) return {};
    void* slot = f.member(record);
    switch (f.kind) {
        case Kind::Text:
            return text_from_value(value, f.optional
                                              ? static_cast<std::optional<std::string>*>(slot)->emplace()
                                              : *static_cast<std::string*>(slot));
        case Kind::Unsigned:
            return unsigned_from_value(
                value, f.optional ? static_cast<std::optional<std::uint64_t>*>(slot)->emplace()
                                  : *static_cast<std::uint64_t*>(slot));
        case Kind::Boolean: {
            if (!value.is_bool()) return std::unexpected(invalid_type(value, "a boolean"));
            if (f.optional)
                *static_cast<std::optional<bool>*>(slot) = value.as_bool();
            else
                *static_cast<bool*>(slot) = value.as_bool();
            return {};
        }
        case Kind::TextList: {
            auto& list = *static_cast<std::vector<std::string>*>(slot);
            return each_element(
                value, [&](const json::Value& item) { return text_from_value(item, list.emplace_back()); });
        }
        case Kind::Record:
            return read_record_from_value(value, *f.nested, f.optional ? f.nested->emplace(slot) : slot);
        case Kind::RecordList: {
            // The array check comes before `emplace_list`, so a wrong type leaves an optional list
            // absent.
            if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
            void* list = f.optional ? f.nested->emplace_list(slot) : slot;
            return each_element(value, [&](const json::Value& item) {
                return read_record_from_value(item, *f.nested, f.nested->append(list));
            });
        }
    }
    return {};
}

}  // namespace

// Keys not in the table are ignored, as in text.
std::expected<void, std::string> read_record_from_value(const json::Value& value, const RecordDesc& desc,
                                                        void* out) {
    if (value.is_object()) {
        // A parsed object holds each key once, already in ascending byte order.
        std::uint32_t seen = 0;
        for (const auto& [key, member] : value.as_object()) {
            const auto index = match_key(desc, key);
            if (!index) continue;
            seen |= 1u << *index;
            if (auto done = field_from_value(member, desc.fields[*index], out); !done) return done;
        }
        if (auto missing = missing_field(desc, seen)) return std::unexpected(std::move(*missing));
        return {};
    }
    if (value.is_array()) return read_record_from_array(value.as_array(), desc, out);
    return std::unexpected(invalid_type(value, desc.description));
}

// Values are read before the length is checked, so a bad value among the first `count` is reported
// before a length error. For example, eight values for SubAnswer read seven, then fail with
// "expected fewer elements in array".
std::expected<void, std::string> read_record_from_array(const json::Array& values, const RecordDesc& desc,
                                                        void* out) {
    const std::size_t count = desc.fields.size();
    for (std::size_t i = 0; i < count && i < values.size(); ++i)
        if (auto done = field_from_value(values[i], desc.fields[i], out); !done) return done;
    if (values.size() < count) return std::unexpected(too_few_values(values.size(), desc));
    if (values.size() > count)
        return std::unexpected("invalid length " + std::to_string(values.size()) +
                               ", expected fewer elements in array");
    return {};
}

// ---- Writing ----------------------------------------------------------------------------------------------

namespace {

void write_text_list(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        json::write_string(out, list[i]);
    }
    out += ']';
}

// The field's value; `slot` points at the stored value itself (an optional already unwrapped).
void write_field_value(std::string& out, const Field& f, const void* slot) {
    switch (f.kind) {
        case Kind::Text:
            json::write_string(out, *static_cast<const std::string*>(slot));
            return;
        case Kind::Unsigned:
            // Decimal digits from `std::to_string`, for example 42 becomes 42.
            out += std::to_string(*static_cast<const std::uint64_t*>(slot));
            return;
        case Kind::Boolean:
            out += *static_cast<const bool*>(slot) ? "true" : "false";
            return;
        case Kind::TextList:
            write_text_list(out, *static_cast<const std::vector<std::string>*>(slot));
            return;
        case Kind::Record:
            write_record(out, *f.nested, slot);
            return;
        case Kind::RecordList: {
            out += '[';
            const std::size_t count = f.nested->list_size(slot);
            for (std::size_t i = 0; i < count; ++i) {
                if (i != 0) out += ',';
                write_record(out, *f.nested, f.nested->list_element(slot, i));
            }
            out += ']';
            return;
        }
    }
}

template <class T>
const void* value_or_null(const void* slot) {
    const auto& optional = *static_cast<const std::optional<T>*>(slot);
    return optional ? &*optional : nullptr;
}

// The value inside an optional field's slot, or null when the field is absent.
const void* present_value(const Field& f, const void* slot) {
    switch (f.kind) {
        case Kind::Text:
            return value_or_null<std::string>(slot);
        case Kind::Unsigned:
            return value_or_null<std::uint64_t>(slot);
        case Kind::Boolean:
            return value_or_null<bool>(slot);
        case Kind::Record:
            return f.nested->present(slot);
        case Kind::RecordList:
            return f.nested->present_list(slot);
        case Kind::TextList:
            break;
    }
    return slot;
}

}  // namespace

// Absent optionals are skipped unless the field is marked `null_when_absent`. For example, a
// QuestionMessage without repo or timeout writes `"repo":null` and leaves out `timeout`. `first`
// keeps commas only between written members.
void write_record(std::string& out, const RecordDesc& desc, const void* record) {
    out += '{';
    bool first = true;
    for (const Field& f : desc.fields) {
        // The member accessor only computes an address, so it is safe on a record that is not changed.
        const void* slot = f.member(const_cast<void*>(record));
        if (f.optional) slot = present_value(f, slot);
        if (slot == nullptr && !f.null_when_absent) continue;
        if (!first) out += ',';
        first = false;
        // Keys go through the same string escaping as values.
        json::write_string(out, f.key);
        out += ':';
        if (slot == nullptr)
            out += "null";
        else
            write_field_value(out, f, slot);
    }
    out += '}';
}

}  // namespace vorn::record
