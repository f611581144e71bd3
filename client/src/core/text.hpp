// Text handling of the subscription: body charsets, the line buffer of a body, white-space trimming.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// `text` (valid UTF-8) without the characters of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// A response body decoded piece by piece as it arrives. A byte-order mark decides the encoding, else the
// charset that the Content-Type names, else (none named, or no decoder for it) UTF-8. A body in UTF-8 is
// passed on as it came: a line feed is never part of a longer UTF-8 sequence, so it can be cut into lines
// first and each line made valid after (invalid sequences as U+FFFD). Any other charset is converted to
// UTF-8 here, a character split between pieces decoded whole, bytes that do not decode as U+FFFD.
class BodyDecoder {
  public:
    explicit BodyDecoder(std::string_view content_type);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // What `chunk` adds to the text; valid until the next call.
    std::string_view feed(std::string_view chunk);
    // What is left once the body has ended: the start of a short body, the end of a cut character.
    std::string_view finish();

  private:
    std::string_view decide();
    void convert(std::string_view input);

    std::string charset_;  // from the Content-Type, until the start of the body decides
    bool decided_ = false;
    std::string head_;           // the first bytes, held until there are enough to see a byte-order mark
    void* converter_ = nullptr;  // iconv's, for a charset other than UTF-8
    std::size_t unit_ = 1;
    std::string carry_;  // the start of a character that the next piece completes
    std::string out_;
};

// The bytes of one connection received after its last line feed. Lines are handed out whole whatever the
// sizes of the chunks that carry them; what is left at the end of a live connection is never a line, while a
// body read to its end gives its last line to `finish`. A line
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

    // The body has ended: a last line without a line feed is handed out too, unless it passed the bound.
    template <class OnLine>
    void finish(OnLine&& on_line) {
        const std::string line = std::move(pending_);
        pending_.clear();
        const bool was_skipping = std::exchange(skipping_, false);
        if (!was_skipping && !line.empty()) on_line(std::string_view(line));
    }

    std::size_t pending_bytes() const { return pending_.size(); }

  private:
    std::size_t max_;
    std::string pending_;
    bool skipping_ = false;  // inside a line that passed the bound, until its line feed
};

}  // namespace vorn
