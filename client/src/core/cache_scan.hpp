// The scan of the server's cache at start-up: which cached questions still wait for an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/chime.hpp"
#include "core/windows.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

// The most that the questions kept while the cache is read may take: their texts and a fixed charge for
// the bookkeeping of each. Questions are kept only while no answer in the cache has named them yet, so this
// bounds what a flood of unanswered questions costs, not what the cache holds.
inline constexpr std::size_t max_pending_question_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t kept_question_overhead_bytes = 128;

// The server's cache read in one pass, a line at a time and in order. It keeps only what deciding which
// questions wait for an answer needs: an 8-byte digest of each answered question id in one flat table
// (16 to 32 bytes an id, whatever its length), and each question that no answer has named so far, in cache
// order; an answer drops the questions it names at once. A question is pending when no answer anywhere in
// the cache names it, which is known only once every line has been taken. Past `max_kept_bytes` the oldest
// kept questions are left out, and `show_pending` says how many.
class CacheScan {
  public:
    explicit CacheScan(const VornConfig& config, std::size_t max_kept_bytes = max_pending_question_bytes);

    // One trimmed, non-empty line of the cache, as `dispatch_line` takes one of the live stream.
    void take_line(std::string_view line);

    // How many distinct question ids the cache answers.
    std::size_t answered_count() const { return answered_.size(); }

    // Opens a dialog again for every question that no answer in the cache names, in cache order.
    void show_pending(shell::App& app, DialogLabels& dialogs, const ChimeStarter& chime = start_chime);

  private:
    // The ids are anyone's text, and so are their digests' low bits: table positions are mixed with a key of
    // this run's own, so that no one can line up ids that all land on the same place.
    struct DigestHash {
        std::uint64_t key;
        std::size_t operator()(std::uint64_t digest) const;
    };
    // A set of digests in one array, open addressing; at most half full.
    class DigestSet {
      public:
        explicit DigestSet(DigestHash hash) : hash_(hash) {}
        void insert(std::uint64_t digest);
        bool contains(std::uint64_t digest) const;
        std::size_t size() const { return size_; }

      private:
        std::size_t slot_of(std::uint64_t digest) const;
        DigestHash hash_;
        std::vector<std::uint64_t> slots_;  // 0 is an empty slot; a digest of 0 is kept as 1
        std::size_t size_ = 0;
    };
    struct Kept {
        std::uint64_t id;
        std::string text;
        bool was_encrypted;
    };
    static std::uint64_t digest_of(std::string_view id);
    void drop_oldest();

    const VornConfig* config_;
    std::size_t max_kept_bytes_;
    DigestHash hash_;
    DigestSet answered_;
    std::list<Kept> kept_;
    std::unordered_multimap<std::uint64_t, std::list<Kept>::iterator, DigestHash> kept_by_id_;
    std::size_t kept_bytes_ = 0;
    std::size_t left_out_ = 0;
};

}  // namespace vorn
