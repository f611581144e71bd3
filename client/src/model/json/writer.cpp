/*
 * Writes Values and strings as compact JSON text with no added white space. write_value walks the
 * tree with an explicit stack of Frames. Each Frame remembers where the next member of an open
 * array or object is. Scalars go through write_scalar, and every string, keys included, goes
 * through write_string and its escape table. Objects come out in the map's key order, and
 * non-finite doubles are written as null.
 */
#include "model/json/writer.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "model/json/text_form.hpp"

namespace vorn::json {

namespace {

// 0: written as it is; 'u': \u00xx; anything else: a backslash and that letter.
constexpr std::array<char, 256> make_escape_table() {
    // Zero-initialised, so every byte not set below is copied as it is, including all bytes from
    // 0x80 up.
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr auto kEscape = make_escape_table();

void write_scalar(std::string& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                // to_string gives plain decimal for both kinds, e.g. -5 as "-5".
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no spelling for infinities or NaN.
                if (std::isfinite(v))
                    detail::append_double(out, v);
                else
                    out += "null";
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_string(out, v);
            }
        },
        value.data);
}

// One open array or object while writing: where its next member is.
struct Frame {
    // Arrays advance index and objects advance member; each frame uses only one of them.
    const Value* container;
    std::size_t index = 0;
    Object::const_iterator member{};
};

}  // namespace

void write_string(std::string& out, std::string_view text) {
    out += '"';
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    // Plain bytes are not copied one by one: each run is appended in one piece when an escaped
    // byte or the end is reached.
    for (const char* p = run; p != end; ++p) {
        const char escape = kEscape[static_cast<unsigned char>(*p)];
        if (escape == 0) continue;
        out.append(run, p);
        out += '\\';
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(*p);
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += escape;
        }
        // The next plain run starts after the escaped byte.
        run = p + 1;
    }
    out.append(run, end);
    out += '"';
}

// Written with a stack of open containers, so that a value of any depth is written without one call per
// level.
void write_value(std::string& out, const Value& value) {
    // Each round first writes next (an opening bracket or a scalar), then advances the top frame:
    // it closes the frame when exhausted, else writes a comma if needed and points next at the
    // following member. For [1,[2]] the output builds up as "[", "1", ",[", "2", "]", "]".
    std::vector<Frame> stack;
    const Value* next = &value;
    for (;;) {
        if (next != nullptr) {
            if (next->is_array()) {
                out += '[';
                stack.push_back(Frame{next});
            } else if (next->is_object()) {
                out += '{';
                stack.push_back(Frame{next, 0, next->as_object().begin()});
            } else {
                write_scalar(out, *next);
            }
            // Cleared so the next round only advances the stack.
            next = nullptr;
        }
        // Reached after a top-level scalar or after closing the outermost container.
        if (stack.empty()) return;
        Frame& top = stack.back();
        if (const auto* array = std::get_if<Array>(&top.container->data)) {
            if (top.index == array->size()) {
                out += ']';
                stack.pop_back();
                continue;
            }
            if (top.index != 0) out += ',';
            // The pointer is taken before index is incremented, so the element that was checked is
            // the one written.
            next = &(*array)[top.index++];
        } else {
            const auto& object = std::get<Object>(top.container->data);
            if (top.member == object.end()) {
                out += '}';
                stack.pop_back();
                continue;
            }
            // A comma goes before every member but the first; the iterator is compared with
            // begin() because member was advanced after the previous one.
            if (top.member != object.begin()) out += ',';
            write_string(out, top.member->first);
            out += ':';
            next = &top.member->second;
            ++top.member;
        }
    }
}

// A convenience wrapper that writes into an empty string.
std::string write_string(std::string_view text) {
    std::string out;
    write_string(out, text);
    return out;
}

// A convenience wrapper that writes into an empty string.
std::string write_value(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace vorn::json
