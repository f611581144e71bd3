// The notification publications this run has delivered, so that a replay after a reconnection shows none of
// them twice and none that was dismissed, while a new publication is shown whatever its `messageId`.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn {

// The notifications window's instances: each build is a new one, counted here, and the shell's close
// listener counts the closes, on the main loop. Only one can be open at a time, so the newest instance is
// open exactly while fewer have closed than were built. Built from the subscription task only.
class NotificationsWindowCount {
  public:
    // The instance open now; 0 when none is.
    std::uint32_t open_instance() const;
    // The listener for the window about to be built.
    std::function<void()> close_listener() const;
    // A build succeeded: the instance it made.
    std::uint32_t built();

  private:
    std::uint32_t built_ = 0;
    std::shared_ptr<std::atomic<std::uint32_t>> closed_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

// One entry per delivered publication, found by a digest of its server event id: the digest of its
// `messageId`, the notifications-window instance it went to and whether a dismissal has named it since.
// Event ids and messageIds are anyone's text, so only fixed-size digests, keyed with this run's own key,
// are kept: an entry costs the same whatever its ids. Past `max_publications` the publication delivered
// first is forgotten first (a replay of it is then shown as new). A dismissal takes room of its own never:
// it marks the entries it names, and one that names nothing delivered changes nothing. Every step is O(1)
// (amortised over the table's growth, and a dismissal's marks each over the delivery it marks).
//
// Which publications a dismissal names: those with its `messageId` that the topic carried before it. A
// replay brings the topic's events again in their order, so a replayed dismissal comes before the
// publications that followed it the first time; those are known by a later server time, or, within the same
// second, by not yet having come again on this connection. So a dismissal seen again neither marks nor
// takes the card of a newer publication with its `messageId`, nor one that it preceded.
//
// One thread only: the subscription task's.
class DeliveredNotifications {
  public:
    static constexpr std::size_t max_publications = 50'000;
    // What the tables take when full: 40 bytes an entry, 24 a messageId, and the two indexes at most half
    // full (`memory_bytes` stays under it).
    static constexpr std::size_t max_bytes = 5 * 1024 * 1024;

    enum class Replay {
        New,           // not delivered before (or forgotten): shown as any notification
        Dismissed,     // delivered, then named by a dismissal: shown no more
        Listed,        // delivered to the notifications window that is still open: its page lists it
        WindowClosed,  // delivered to a notifications window that has closed since: shown again
    };
    struct Seen {
        Replay replay;
        std::uint32_t entry;  // for `shown_in`, valid until the next `see`
    };

    DeliveredNotifications();

    // A publication with server event id `event_id` and server time `time` (nullopt when the line had
    // none) arrives. A new one is remembered from now on.
    Seen see(std::string_view event_id, std::string_view message_id, std::optional<std::int64_t> time,
             std::uint32_t open_window);
    // The publication of `entry` went to notifications-window instance `window` (0: it was not shown).
    void shown_in(std::uint32_t entry, std::uint32_t window);

    // A dismissal of `message_id` at server time `time` (nullopt: newer than everything) marks the delivered
    // publications it names. True when the card of the open window should go: a publication it names went to
    // that window, or it names no publication remembered (a card of a publication without an event id).
    bool dismiss(std::string_view message_id, std::optional<std::int64_t> time, std::uint32_t open_window);

    // A new connection begins: its replay brings the topic's events again, in order.
    void stream_opened() { ++connection_; }

    std::size_t size() const { return count_; }
    // Bytes held by the tables, however many entries they hold.
    std::size_t memory_bytes() const;
    // Table probes and chain steps taken so far: the work of all steps, counted.
    std::uint64_t work() const { return work_; }

  private:
    static constexpr std::uint32_t none = 0xFFFF'FFFF;
    struct Entry {
        std::uint64_t event;
        std::int64_t time;
        std::uint32_t group;       // the entry of `groups_` for its messageId
        std::uint32_t next;        // the next delivered publication with the same messageId
        std::uint32_t window;      // the notifications-window instance it went to; 0 for none
        std::uint32_t connection;  // the connection on which it last arrived
        bool dismissed;
    };
    // The delivered publications that share a messageId, chained in the order of delivery. A dismissal
    // marks a front part of the chain, so the unmarked ones are its back part, from `first_unmarked`.
    struct Group {
        std::uint64_t message;
        std::uint32_t head;
        std::uint32_t tail;
        std::uint32_t first_unmarked;
        std::uint32_t live;
    };
    // Digests to positions (+1; 0 is an empty slot), open addressing, linear probing, at most half full.
    // The digests are keyed, so their low bits are already spread; the key of a slot is read back from the
    // entry or group it names.
    class Index {
      public:
        template <class KeyOf>
        std::uint32_t find(std::uint64_t key, KeyOf key_of, std::uint64_t& work) const;
        template <class KeyOf>
        void insert(std::uint64_t key, std::uint32_t position, KeyOf key_of, std::uint64_t& work);
        template <class KeyOf>
        void erase(std::uint64_t key, KeyOf key_of, std::uint64_t& work);
        std::size_t bytes() const { return slots_.capacity() * sizeof(std::uint32_t); }

      private:
        template <class KeyOf>
        std::size_t slot_of(std::uint64_t key, KeyOf key_of, std::uint64_t& work) const;
        std::vector<std::uint32_t> slots_;
        std::size_t size_ = 0;
    };

    std::uint64_t digest(std::string_view id) const;
    void forget_oldest();
    std::uint32_t group_for(std::uint64_t message);
    bool covers(const Entry& entry, std::optional<std::int64_t> time) const;

    std::array<unsigned char, 32> key_{};
    std::vector<Entry> entries_;  // a ring once full: `head_` is the oldest
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::vector<Group> groups_;
    std::vector<std::uint32_t> free_groups_;
    Index by_event_;
    Index by_message_;
    std::uint32_t connection_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace vorn
