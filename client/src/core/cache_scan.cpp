/*
 * The cache is read line by line. Answered ids go as digests into an open-addressing set, and
 * unanswered questions go into a list in cache order, with a map from each id to the oldest and
 * youngest of its copies, chained through `next_copy`. An answer walks that chain and drops every
 * copy of its id, while the byte bound evicts from the list's front. `show_pending` is meaningful
 * only after every line is taken, and it empties the list.
 */
#include "core/cache_scan.hpp"

#include <iterator>

#include "core/server_event.hpp"
#include "platform/diagnostics.hpp"

#include "core/question_dialogs.hpp"

namespace vorn {

std::string byte_bound_text(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    // For example, 67108864 gives "64 MiB" and 1000 gives "1000 bytes".
    return bytes % mebibyte == 0 ? std::to_string(bytes / mebibyte) + " MiB"
                                 : std::to_string(bytes) + " bytes";
}

std::size_t CacheScan::DigestSet::slot_of(std::uint64_t digest) const {
    // The mask needs a power-of-two size: slots start at 1024 and only double. The probe stops at
    // the digest or an empty slot, and since the table is at most half full an empty slot exists,
    // so the loop ends. With 1024 slots, a hash of 1030 starts at slot 6.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash_(digest) & mask;
    while (slots_[at] != 0 && slots_[at] != digest) at = (at + 1) & mask;
    return at;
}

void CacheScan::DigestSet::insert(std::uint64_t digest) {
    // 0 marks an empty slot, so a digest of 0 is stored and looked up as 1, and the two count as
    // one id.
    if (digest == 0) digest = 1;
    // Grows so the table never passes half full. With 512 of 1024 used, (513) * 2 > 1024, so the
    // table doubles to 2048 and every digest is placed again.
    if ((size_ + 1) * 2 > slots_.size()) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        for (const std::uint64_t kept : old) {
            if (kept != 0) slots_[slot_of(kept)] = kept;
        }
    }
    std::uint64_t& slot = slots_[slot_of(digest)];
    // Only a new digest is counted; a duplicate lands on its own slot.
    if (slot == 0) ++size_;
    slot = digest;
}

bool CacheScan::DigestSet::contains(std::uint64_t digest) const {
    if (digest == 0) digest = 1;
    // Before the first insert there are no slots, and `slot_of` would mask with a wrapped size, so
    // it is not called.
    return !slots_.empty() && slots_[slot_of(digest)] == digest;
}

CacheScan::CacheScan(const VornConfig& config, std::size_t max_kept_bytes)
    : config_(&config),
      max_kept_bytes_(max_kept_bytes),
      hash_{run_key()},
      answered_(hash_),
      copies_(0, hash_) {}

void CacheScan::take_line(std::string_view line) {
    auto message = event_message(line, *config_);
    if (!message) return;
    if (auto question = read_kind(parse_question_message, message->text, "question")) {
        const std::uint64_t id = id_digest(question->messageId);
        // A question whose id an earlier line already answered is never kept.
        if (answered_.contains(id)) return;
        kept_bytes_ += message->text.size() + kept_question_overhead_bytes;
        const KeptAt added = kept_.insert(
            kept_.end(), Kept{id, std::move(message->text), message->was_encrypted, kept_.end()});
        ++kept_visits_;
        // The first copy starts a chain of one. Later copies hang from the current youngest, which
        // keeps the chain oldest first.
        if (auto [at, fresh] = copies_.try_emplace(id, Copies{added, added}); !fresh) {
            at->second.youngest->next_copy = added;
            at->second.youngest = added;
        }
        while (kept_bytes_ > max_kept_bytes_ && kept_.size() > 1) drop_oldest();
    } else if (auto answer = read_kind(parse_answer_message, message->text, "answer")) {
        const std::uint64_t id = id_digest(answer->questionId);
        answered_.insert(id);
        const auto copies = copies_.find(id);
        if (copies == copies_.end()) return;
        // The chain ends at `kept_.end()`, the `next_copy` of its youngest copy.
        for (KeptAt kept = copies->second.oldest; kept != kept_.end();) {
            const KeptAt next = kept->next_copy;
            forget(kept);
            kept = next;
        }
        copies_.erase(copies);
    }
}

void CacheScan::forget(KeptAt kept) {
    ++kept_visits_;
    kept_bytes_ -= kept->text.size() + kept_question_overhead_bytes;
    kept_.erase(kept);
}

void CacheScan::drop_oldest() {
    // The oldest kept question is the oldest of its id's copies too.
    const KeptAt oldest = kept_.begin();
    const auto copies = copies_.find(oldest->id);
    // With no younger copy the id leaves the map; otherwise the head of its chain moves to the
    // next copy.
    if (oldest->next_copy == kept_.end()) {
        copies_.erase(copies);
    } else {
        copies->second.oldest = oldest->next_copy;
    }
    forget(oldest);
    ++left_out_;
}

void CacheScan::show_pending(QuestionDialogs& dialogs, const ChimeStarter& chime) {
    if (left_out_ > 0) {
        print_line("Left out the " + std::to_string(left_out_) +
                   " oldest unanswered question(s) of the cache: those kept passed " +
                   byte_bound_text(max_kept_bytes_));
    }
    const ChimeStarter no_chime;
    while (!kept_.empty()) {
        const Kept kept = std::move(kept_.front());
        kept_.pop_front();
        // Read again: the text is what was read as a question once, so it reads the same way now.
        auto question = read_kind(parse_question_message, kept.text, "question");
        if (!question) continue;
        print_line("Showing pending question from cache: " + question->messageId);
        dialogs.show(*question, kept.was_encrypted, config_->soundEnabled ? chime : no_chime);
    }
    copies_.clear();
    // `left_out_` is not reset here, only the bookkeeping for the kept texts.
    kept_bytes_ = 0;
}

}  // namespace vorn
