// Text handling of the subscription: body charsets, the stream's line buffer, white-space trimming.
#pragma once

#include <string>
#include <string_view>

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
// sizes of the chunks that carry them; what is left at the end of the connection is never a line.
class LineBuffer {
  public:
    // Appends `chunk` and calls `on_line` with the bytes before each line feed now complete, in order.
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        if (!pending_.empty()) {
            const std::size_t end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(chunk);
                return;
            }
            pending_.append(chunk.substr(0, end));
            std::string line = std::move(pending_);
            pending_.clear();
            on_line(std::string_view(line));
            chunk.remove_prefix(end + 1);
        }
        // Lines wholly inside the chunk are handed out without copying them.
        for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            on_line(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
        }
        pending_.append(chunk);
    }

    std::size_t pending_bytes() const { return pending_.size(); }

  private:
    std::string pending_;
};

}  // namespace vorn
