// What the client does with each message on the topic, and the scan of the server's cache.
#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/chime.hpp"
#include "core/dismissed.hpp"
#include "core/windows.hpp"
#include "model/config.hpp"
#include "model/messages.hpp"
#include "shell/shell.hpp"

namespace vorn {

// What the subscription task keeps from one message to the next.
struct SubscriptionMemory {
    DialogLabels dialogs;
    // Fed by every dismissal the dispatch sees, this device's own included (they come back over the
    // stream), so that a replay after a reconnection does not bring a dismissed notification back.
    DismissedNotifications dismissed;
};

// One trimmed, non-empty line of the live stream: a server event whose string member "message" is a
// message text (plain or an envelope). Anything else is skipped without a word.
void dispatch_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                   std::string_view line, const ChimeStarter& chime = start_chime);

// Reads the text as the first of question, answer, notification, dismissal that both reads and matches its
// `type`, and starts that kind's action. A text of no kind is ignored.
void handle_message(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                    std::string_view text, bool was_encrypted, const ChimeStarter& chime = start_chime);

// The notification JSON with `_wasEncrypted` added, members in key order.
std::string build_notification_payload(const NotificationMessage& notification, bool was_encrypted);

// The most text of cached questions kept while the cache is read. Questions are kept only while no answer
// in the cache has named them yet, so this bounds what an unanswered flood costs, not what the cache holds.
inline constexpr std::size_t max_pending_question_bytes = 64 * 1024 * 1024;

// The server's cache read in one pass, a line at a time and in order. It keeps only what deciding which
// questions wait for an answer needs: a digest of each answered question id (the same size whatever the id),
// and the text of each question that no answer has named so far, in cache order; an answer drops the
// questions it names at once. A question is pending when no answer anywhere in the cache names it, which is
// known only once every line has been taken. Past `max_pending_question_bytes` of kept question text the
// oldest kept questions are left out, and `show_pending` says how many.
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
    using Digest = std::array<unsigned char, 16>;
    struct DigestHash {
        std::size_t operator()(const Digest& digest) const;
    };
    struct Kept {
        Digest id;
        std::string text;
        bool was_encrypted;
    };
    static Digest digest_of(std::string_view id);
    void drop_oldest();

    const VornConfig* config_;
    std::size_t max_kept_bytes_;
    std::unordered_set<Digest, DigestHash> answered_;
    std::list<Kept> kept_;
    std::unordered_multimap<Digest, std::list<Kept>::iterator, DigestHash> kept_by_id_;
    std::size_t kept_bytes_ = 0;
    std::size_t left_out_ = 0;
};

}  // namespace vorn
