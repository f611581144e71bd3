// One loop over the grammar of a JSON value with an explicit stack of open containers, for passing over
// values and for building untyped ones. Internal to the model.
#pragma once

#include <cstdint>
#include <vector>

#include "model/json/cursor.hpp"

namespace vorn::json::detail {

// Whether each open container is an object: one bit a level, the first thousands of levels without
// allocating.
class ContainerStack {
  public:
    bool empty() const { return depth_ == 0; }
    void push(bool is_object) {
        const std::size_t word = depth_ / 64;
        if (word >= kInlineWords && word - kInlineWords >= spill_.size()) spill_.push_back(0);
        std::uint64_t& bits = word < kInlineWords ? inline_[word] : spill_[word - kInlineWords];
        const std::uint64_t mask = std::uint64_t{1} << (depth_ % 64);
        if (depth_ % 64 == 0) bits = 0;  // a fresh word: nothing below this level lives in it
        bits = is_object ? (bits | mask) : (bits & ~mask);
        ++depth_;
    }
    void pop() { --depth_; }
    bool top_is_object() const {
        const std::size_t at = depth_ - 1;
        const std::size_t word = at / 64;
        const std::uint64_t bits = word < kInlineWords ? inline_[word] : spill_[word - kInlineWords];
        return ((bits >> (at % 64)) & 1) != 0;
    }

  private:
    static constexpr std::size_t kInlineWords = 64;
    std::uint64_t inline_[kInlineWords];  // written before it is read
    std::vector<std::uint64_t> spill_;
    std::size_t depth_ = 0;
};

inline bool read_colon(Cursor& c) {
    skip_white_space(c);
    if (c.p == c.end) return c.fail_at_end("EOF while parsing an object");
    if (*c.p != ':') return c.fail_here("expected `:`");
    ++c.p;
    return true;
}

// Reads one value at the cursor. The handler is told of each part:
//   bool string(Cursor&)  p just after the opening quotation mark; reads the rest
//   bool number(Cursor&)  p on the number's first byte; reads it
//   void word(char)       'n', 't' or 'f' after the word was read
//   void begin_array(), begin_object(), end_array(), end_object()
//   bool key(Cursor&)     p just after the key's opening quotation mark; reads the rest
template <class Handler>
bool scan_value(Cursor& c, Handler& h) {
    ContainerStack open;
    for (;;) {
        // A value must begin here.
        skip_white_space(c);
        if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
        switch (*c.p) {
            case '{':
                ++c.p;
                h.begin_object();
                skip_white_space(c);
                if (c.p == c.end) return c.fail_at_end("EOF while parsing an object");
                if (*c.p == '}') {
                    ++c.p;
                    h.end_object();
                    break;
                }
                if (*c.p != '"') return c.fail_here("key must be a string");
                ++c.p;
                if (!h.key(c) || !read_colon(c)) return false;
                open.push(true);
                continue;
            case '[':
                ++c.p;
                h.begin_array();
                skip_white_space(c);
                if (c.p == c.end) return c.fail_at_end("EOF while parsing a list");
                if (*c.p == ']') {
                    ++c.p;
                    h.end_array();
                    break;
                }
                open.push(false);
                continue;
            case '"':
                ++c.p;
                if (!h.string(c)) return false;
                break;
            case 'n':
            case 't':
            case 'f': {
                const char first = *c.p;
                if (!read_word(c, first == 'n' ? "null" : first == 't' ? "true" : "false")) return false;
                h.word(first);
                break;
            }
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                if (!h.number(c)) return false;
                break;
            default:
                return c.fail_here("expected value");
        }
        // A value is complete: close the containers it completes, then find where the next value begins.
        for (;;) {
            if (open.empty()) return true;
            skip_white_space(c);
            const bool in_object = open.top_is_object();
            if (c.p == c.end)
                return c.fail_at_end(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
            const char close = in_object ? '}' : ']';
            if (*c.p == close) {
                ++c.p;
                open.pop();
                if (in_object)
                    h.end_object();
                else
                    h.end_array();
                continue;
            }
            if (*c.p != ',') return c.fail_here(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++c.p;
            skip_white_space(c);
            if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
            if (*c.p == close) return c.fail_here("trailing comma");
            if (in_object) {
                if (*c.p != '"') return c.fail_here("key must be a string");
                ++c.p;
                if (!h.key(c) || !read_colon(c)) return false;
            }
            break;
        }
    }
}

}  // namespace vorn::json::detail
