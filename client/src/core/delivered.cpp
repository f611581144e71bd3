/*
 * Keeps a bounded record of the notification publications delivered in this run, so that a
 * replayed stream can be filtered. Entries sit in a vector that turns into a ring once it holds
 * `max_publications`. Two open-addressing indexes map keyed digests to positions: event ids to
 * entries, and messageIds to groups. Each group chains its entries in delivery order. `see`
 * records or recognises a publication, `shown_in` then attaches the window it reached, `dismiss`
 * marks a front part of a group's chain, and `forget_oldest` unlinks the ring's head; every probe
 * and chain step is added to `work_`.
 */
#include "core/delivered.hpp"

#include <algorithm>
#include <limits>

#include "core/digest.hpp"
#include "platform/random.hpp"

namespace vorn {

std::uint32_t NotificationsWindowCount::open_instance() const {
    // Builds and closes count the same instances, so after 3 builds and 2 closes instance 3 is
    // open, and after a third close this gives 0.
    return closed_->load() < built_ ? built_ : 0;
}

std::function<void()> NotificationsWindowCount::close_listener() const {
    // The lambda holds its own copy of the shared pointer, so the counter outlives this object; it
    // is atomic because the listener runs on the main loop while reads happen on the subscription
    // task.
    return [closed = closed_] { closed->fetch_add(1); };
}

std::uint32_t NotificationsWindowCount::built() {
    // Pre-increment makes the first instance 1, which leaves 0 free to mean "none".
    return ++built_;
}

template <class KeyOf>
std::size_t DeliveredNotifications::Index::slot_of(std::uint64_t key, KeyOf key_of,
                                                   std::uint64_t& work) const {
    // Slot counts are always 64 times a power of two, so the mask wraps probes. The table is at
    // most half full, so the loop ends either at the key's slot or at the first empty one.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = key & mask;
    while (slots_[at] != 0 && key_of(slots_[at] - 1) != key) {
        at = (at + 1) & mask;
        ++work;
    }
    ++work;
    return at;
}

template <class KeyOf>
std::uint32_t DeliveredNotifications::Index::find(std::uint64_t key, KeyOf key_of,
                                                  std::uint64_t& work) const {
    // Nothing has been inserted yet, and `slot_of` would index an empty vector.
    if (slots_.empty()) return none;
    const std::uint32_t found = slots_[slot_of(key, key_of, work)];
    // Stored values are positions plus one, so this undoes the offset.
    return found == 0 ? none : found - 1;
}

template <class KeyOf>
void DeliveredNotifications::Index::insert(std::uint64_t key, std::uint32_t position, KeyOf key_of,
                                           std::uint64_t& work) {
    // Grows before the insert would pass half full: with 32 keys in 64 slots, (33)*2 = 66 > 64
    // doubles the table to 128; the first insert makes 64. The rehash reads each key back through
    // `key_of`, so the entries and groups named must still hold them.
    if ((size_ + 1) * 2 > slots_.size()) {
        std::vector<std::uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
        for (const std::uint32_t kept : old) {
            if (kept != 0) slots_[slot_of(key_of(kept - 1), key_of, work)] = kept;
        }
    }
    slots_[slot_of(key, key_of, work)] = position + 1;
    ++size_;
}

template <class KeyOf>
void DeliveredNotifications::Index::erase(std::uint64_t key, KeyOf key_of, std::uint64_t& work) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slot_of(key, key_of, work);
    // The key is not in the table.
    if (slots_[hole] == 0) return;
    slots_[hole] = 0;
    --size_;
    // Shift back every later slot of the run that its home position lets move into the hole, so that no
    // probe stops early and no tombstones pile up.
    for (std::size_t at = (hole + 1) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        ++work;
        const std::size_t home = key_of(slots_[at] - 1) & mask;
        // The slot at `at` may fill the hole only if the hole lies cyclically within [home, at).
        // With mask 63, hole 62 and a wrapped `at` of 1, home 61 moves (61 <= 62 and 61 > 1), but
        // home 63 stays.
        const bool movable = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
        if (movable) {
            slots_[hole] = slots_[at];
            slots_[at] = 0;
            // The vacated slot becomes the hole, and the scan goes on to the end of the run.
            hole = at;
        }
    }
}

DeliveredNotifications::DeliveredNotifications() {
    // Without the random source the digests still tell ids apart; only their positions can be foreseen.
    (void)platform::secure_random(std::span<std::uint8_t>(key_.data(), key_.size()));
}

std::uint64_t DeliveredNotifications::digest(std::string_view id) const {
    // Keyed: ids that anyone chose cannot be made to share a digest or a place in the tables.
    return id_digest(id, key_);
}

DeliveredNotifications::Seen DeliveredNotifications::see(std::string_view event_id,
                                                         std::string_view message_id,
                                                         std::optional<std::int64_t> time,
                                                         std::uint32_t open_window) {
    // An event seen before refreshes its connection, so that `covers` knows it came again on this
    // connection. A dismissal outranks a still-open window, and a window of 0 (not shown) falls
    // through to WindowClosed, which is shown again.
    const std::uint64_t event = digest(event_id);
    const auto event_of = [this](std::uint32_t at) { return entries_[at].event; };
    if (const std::uint32_t at = by_event_.find(event, event_of, work_); at != none) {
        Entry& entry = entries_[at];
        entry.connection = connection_;
        if (entry.dismissed) return {Replay::Dismissed, at};
        if (entry.window != 0 && entry.window == open_window) return {Replay::Listed, at};
        return {Replay::WindowClosed, at};
    }
    // Evicts first, so that the count never exceeds the bound. When the ring is full, `head_` has
    // just advanced, so `(head_ + count_) % max_publications` names the slot just freed: head 0
    // and count 50,000 become head 1 and count 49,999, giving slot 0.
    if (count_ == max_publications) forget_oldest();
    const std::uint32_t group = group_for(digest(message_id));
    std::uint32_t at = 0;
    if (entries_.size() < max_publications) {
        if (entries_.size() == entries_.capacity()) {
            // Capacity doubles from 64 but never past `max_publications`, which keeps the vector
            // within the bound that `max_bytes` assumes.
            entries_.reserve(std::min(max_publications, std::max<std::size_t>(64, entries_.capacity() * 2)));
        }
        at = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back();
    } else {
        at = static_cast<std::uint32_t>((head_ + count_) % max_publications);
    }
    ++count_;
    entries_[at] = Entry{.event = event,
                         .time = time.value_or(std::numeric_limits<std::int64_t>::min()),
                         .group = group,
                         .next = none,
                         .window = 0,
                         .connection = connection_,
                         .dismissed = false};
    // Appends to the group's chain. `first_unmarked` is set only when every earlier entry is
    // marked, so the unmarked part stays a back part.
    Group& chain = groups_[group];
    if (chain.tail != none) entries_[chain.tail].next = at;
    if (chain.head == none) chain.head = at;
    if (chain.first_unmarked == none) chain.first_unmarked = at;
    chain.tail = at;
    ++chain.live;
    // Indexed only after the entry is written, because probing and rehashing read
    // `entries_[at].event` back.
    by_event_.insert(event, at, event_of, work_);
    return {Replay::New, at};
}

void DeliveredNotifications::shown_in(std::uint32_t entry, std::uint32_t window) {
    // `entry` comes from the latest `see`; a later `see` may evict that entry and reuse its slot.
    entries_[entry].window = window;
}

std::uint32_t DeliveredNotifications::group_for(std::uint64_t message) {
    const auto message_of = [this](std::uint32_t at) { return groups_[at].message; };
    // Freed group slots are reused before `groups_` grows, and every field is reset below.
    if (const std::uint32_t found = by_message_.find(message, message_of, work_); found != none) return found;
    std::uint32_t at = 0;
    if (!free_groups_.empty()) {
        at = free_groups_.back();
        free_groups_.pop_back();
    } else {
        at = static_cast<std::uint32_t>(groups_.size());
        groups_.emplace_back();
    }
    groups_[at] = Group{.message = message, .head = none, .tail = none, .first_unmarked = none, .live = 0};
    by_message_.insert(message, at, message_of, work_);
    return at;
}

void DeliveredNotifications::forget_oldest() {
    // Called only when the ring is full, so `head_` is the oldest entry, and it is also the head
    // of its chain.
    const auto at = static_cast<std::uint32_t>(head_);
    const Entry& oldest = entries_[at];
    Group& chain = groups_[oldest.group];
    // Delivered first of all, so first of its messageId too.
    chain.head = oldest.next;
    if (chain.first_unmarked == at) chain.first_unmarked = oldest.next;
    // The tail was the only live entry, so the group is freed just below.
    if (chain.tail == at) chain.tail = none;
    if (--chain.live == 0) {
        by_message_.erase(
            chain.message, [this](std::uint32_t g) { return groups_[g].message; }, work_);
        free_groups_.push_back(oldest.group);
    }
    // Erased while `entries_[at]` still holds its event; `see` overwrites that slot next.
    by_event_.erase(
        oldest.event, [this](std::uint32_t e) { return entries_[e].event; }, work_);
    head_ = (head_ + 1) % max_publications;
    --count_;
}

bool DeliveredNotifications::covers(const Entry& entry, std::optional<std::int64_t> time) const {
    // Published before the dismissal, by the server's clock; or, whatever the clock says, come again on this
    // connection before the dismissal did, which a replay does only for what preceded it.
    return !time || entry.time < *time || entry.connection == connection_;
}

bool DeliveredNotifications::dismiss(std::string_view message_id, std::optional<std::int64_t> time,
                                     std::uint32_t open_window) {
    const std::uint64_t message = digest(message_id);
    const std::uint32_t group = by_message_.find(
        message, [this](std::uint32_t at) { return groups_[at].message; }, work_);
    // No remembered publication has this messageId, so the caller removes the card.
    if (group == none) return true;
    Group& chain = groups_[group];
    bool took_card = false;
    std::uint32_t at = chain.first_unmarked;
    // Walks from `first_unmarked` and stops at the first entry not covered. Because the chain is
    // in delivery order, each entry is marked at most once, which keeps a dismissal's cost
    // amortised.
    while (at != none && covers(entries_[at], time)) {
        ++work_;
        entries_[at].dismissed = true;
        took_card = took_card || (open_window != 0 && entries_[at].window == open_window);
        at = entries_[at].next;
    }
    chain.first_unmarked = at;
    return took_card;
}

std::size_t DeliveredNotifications::memory_bytes() const {
    // Sums capacities, not sizes, so reserved but unused room is counted too.
    return sizeof(*this) + entries_.capacity() * sizeof(Entry) + groups_.capacity() * sizeof(Group) +
           free_groups_.capacity() * sizeof(std::uint32_t) + by_event_.bytes() + by_message_.bytes();
}

}  // namespace vorn
