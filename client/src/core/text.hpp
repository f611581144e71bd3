// Text handling of the subscription: body charsets, the stream's line buffer, white-space trimming.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// `text` (valid UTF-8) without the characters of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// A response body as UTF-8 text: a byte-order mark decides the encoding, else the charset that the
// Content-Type names, else (none named, or no decoder for it) UTF-8. Bytes that do not decode become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// Calls `on_line` with every line of `text` cut at line feeds and trimmed of white space, leaving out lines
// that are empty after trimming. A last line without a line feed counts.
template <class OnLine>
void for_each_trimmed_line(std::string_view text, OnLine&& on_line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim_white_space(text.substr(0, end));
        if (!line.empty()) on_line(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The bytes of one connection received after its last line feed. Lines are handed out whole whatever the
// sizes of the chunks that carry them; what is left at the end of the connection is never a line. A line
// longer than the buffer's bound is never kept: its bytes are dropped as they arrive, so one endless line
// costs no memory, and the line after its line feed is handed out as usual.
class LineBuffer {
  public:
    explicit LineBuffer(std::size_t max_line_bytes = std::string::npos) : max_(max_line_bytes) {}

    // Appends `chunk` and calls `on_line` with the bytes before each line feed now complete, in order;
    // `on_too_long` is called once for each line, as soon as it passes the bound.
    template <class OnLine, class OnTooLong>
    void feed(std::string_view chunk, OnLine&& on_line, OnTooLong&& on_too_long) {
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (!skipping_ && piece.size() > max_ - pending_.size()) {
                std::string().swap(pending_);  // gives the memory back, not only the bytes
                skipping_ = true;
                on_too_long();
            }
            if (end == std::string_view::npos) {
                if (!skipping_) pending_.append(piece);
                return;
            }
            chunk.remove_prefix(end + 1);
            if (skipping_) {
                skipping_ = false;
            } else if (pending_.empty()) {
                on_line(piece);  // a line wholly inside the chunk is handed out without copying it
            } else {
                pending_.append(piece);
                const std::string line = std::move(pending_);
                pending_.clear();
                on_line(std::string_view(line));
            }
        }
    }

    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        feed(chunk, std::forward<OnLine>(on_line), [] {});
    }

    std::size_t pending_bytes() const { return pending_.size(); }

  private:
    std::size_t max_;
    std::string pending_;
    bool skipping_ = false;  // inside a line that passed the bound, until its line feed
};

// Removes from `text` every line (cut at line feeds) longer than `max_line_bytes`, in place, and gives
// how many were removed. The other lines keep their order and their line feeds.
std::size_t drop_long_lines(std::string& text, std::size_t max_line_bytes);

}  // namespace vorn
