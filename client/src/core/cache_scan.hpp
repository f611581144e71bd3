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
#include "core/digest.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"

namespace vorn {

class QuestionDialogs;

// The most that the questions kept while the cache is read may take: their texts and a fixed charge for
// the bookkeeping of each. Questions are kept only while no answer in the cache has named them yet, so this
// bounds what a flood of unanswered questions costs, not what the cache holds.
inline constexpr std::size_t max_pending_question_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t kept_question_overhead_bytes = 128;

// "64 MiB" for a whole number of mebibytes, else "<n> bytes": how the lines about a bound name it.
std::string byte_bound_text(std::size_t bytes);

// The server's cache read in one pass, a line at a time and in order. It keeps only what deciding which
// questions wait for an answer needs: an 8-byte digest of each answered question id in one flat table
// (16 to 32 bytes an id, whatever its length), and each question that no answer has named so far, in cache
// order; an answer drops the questions it names at once. A question is pending when no answer anywhere in
// the cache names it, which is known only once every line has been taken. Past `max_kept_bytes` the oldest
// kept questions are left out, and `show_pending` says how many. The copies that share an id are chained
// oldest first, so that each line costs the same whatever its ids: the oldest kept question is the first of
// its chain, and an answer walks only the copies it drops.
class CacheScan {
  public:
    explicit CacheScan(const VornConfig& config, std::size_t max_kept_bytes = max_pending_question_bytes);

    // One trimmed, non-empty line of the cache, as `dispatch_line` takes one of the live stream.
    void take_line(std::string_view line);

    // How many distinct question ids the cache answers.
    std::size_t answered_count() const { return answered_.size(); }

    // Hands every question that no answer in the cache names to `dialogs`, in cache order, with the chime
    // when sound is on.
    void show_pending(QuestionDialogs& dialogs, const ChimeStarter& chime = start_chime);

    // How many kept questions the lines taken so far have visited (kept, dropped or left out), for tests of
    // what one line costs.
    std::size_t kept_visits() const { return kept_visits_; }

  private:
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
    struct Kept;
    using KeptAt = std::list<Kept>::iterator;
    struct Kept {
        std::uint64_t id;
        std::string text;
        bool was_encrypted;
        KeptAt next_copy;  // the next younger kept question of the same id; the list's end for none
    };
    struct Copies {
        KeptAt oldest;
        KeptAt youngest;
    };
    void drop_oldest();
    void forget(KeptAt kept);

    const VornConfig* config_;
    std::size_t max_kept_bytes_;
    DigestHash hash_;
    DigestSet answered_;
    std::list<Kept> kept_;
    std::unordered_map<std::uint64_t, Copies, DigestHash> copies_;  // by id, for every kept question
    std::size_t kept_bytes_ = 0;
    std::size_t left_out_ = 0;
    std::size_t kept_visits_ = 0;
};

}  // namespace vorn
