// What each window's page listens for, and the events that wait for a page that has not listened yet.
//
// A window is opened with the names of the events its page handles; no other event is sent to it or kept for
// it, so events a page never listens for cannot crowd out the ones it will. A window's page loads after the
// window is built and registers its event handlers only once its scripts have run, while events are sent at
// any moment. An event for a page that has not yet listened for that event's name is kept for it, in order,
// and handed over when the page listens. A page has listened for a name from its first listen on, for as long
// as its window lives: an event it no longer has a handler for after an unlisten is sent and dropped in the
// page, as for any event nobody handles, rather than kept for a handler that may never come back and then
// handed over stale.
//
// What a window keeps is bounded in count and in bytes, since its payloads are message content; past either
// bound the oldest kept events are dropped, counted per name, and the count goes to the page with the next
// handover of that name. Everything kept goes with the window.
//
// A page that closes its own window once it has nothing left to show decides on what it has seen, while an
// event for it may already be on its way. So the mailbox counts the events handed to each page (sent as they
// came, or in a handover), the page counts those it has handed to its handlers, and such a close is granted
// only when the two agree and nothing waits for the page: an event the page has not seen keeps the window
// open.
//
// Not thread-safe: each backend keeps one and uses it from one thread (or under its lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

struct KeptEvent {
    std::string event;
    std::string payload_json;
    bool operator==(const KeptEvent&) const = default;
};

struct MailboxBounds {
    std::size_t events = 0;
    std::size_t bytes = 0;  // payloads and names together
};

// A reconnection is the case to carry: the server sends again every message since the program started, so a
// day's notifications (and their dismissals) can reach a notifications page that is still loading all at
// once. A stock server passes messages of up to 4 KB; written as the JSON string the page takes, a
// notification's payload grows at most to about twice that (every quote and backslash escaped once more); an
// encrypted one is no larger, since its sealed form had to fit the same limit. 2,000 notifications and as
// many dismissals fit in 4,096 events and 16 MiB even when every payload is escaped to the worst. The bound
// is reached only while a page loads, and only by a burst that large.
inline constexpr MailboxBounds default_mailbox_bounds{.events = 4096, .bytes = 16 * 1024 * 1024};

// What one handover gives a page for one event name.
struct Handover {
    std::vector<std::string> payloads;  // oldest first
    std::size_t dropped = 0;            // events of the name dropped since the last handover, past the bounds
    bool more = false;  // more are kept than this handover carries: the next listen takes them
    bool operator==(const Handover&) const = default;
};

class EventMailbox {
  public:
    explicit EventMailbox(MailboxBounds bounds = default_mailbox_bounds) : bounds_(bounds) {}

    // A new window whose page handles the events named `takes`: it has listened for none of them yet. A
    // window open already starts again.
    void open(std::string_view label, std::span<const std::string> takes);
    // The window is gone: what it kept is dropped.
    void close(std::string_view label);

    // An event for the page of `label`: true when the page listens for it and it is to be sent now; false
    // when it was kept, or is not one its page handles, or the window is unknown (nothing is kept then).
    bool post(std::string_view label, std::string_view event, std::string_view payload_json);

    // The page of `label` listens for `event` from now on: the oldest events kept for it, their payloads
    // adding up to at most `max_bytes` (one at least), and how many of that name were dropped. Each is handed
    // over once; when `more` is set, the next listen of the name hands over the next ones. Later events of
    // that name are sent as they come.
    Handover listen(std::string_view label, std::string_view event,
                    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

    // The events kept for `label`, oldest first.
    std::vector<KeptEvent> kept(std::string_view label) const;

    // True when the page of `label` has seen everything meant for it: it has been handed exactly `seen`
    // events and none is kept for it. False for a window that is not open.
    bool seen_all(std::string_view label, std::uint64_t seen) const;

  private:
    struct Box {
        std::set<std::string, std::less<>> takes;
        std::set<std::string, std::less<>> listened;
        std::deque<KeptEvent> kept;
        std::map<std::string, std::size_t, std::less<>> dropped;  // by name, since its last handover
        std::size_t bytes = 0;
        bool overflowed = false;   // the drop has been reported once
        std::uint64_t handed = 0;  // events handed to the page: sent as they came, and in handovers
    };
    static std::size_t size_of(const KeptEvent& kept) { return kept.event.size() + kept.payload_json.size(); }
    void drop_oldest(std::string_view label, Box& box);

    MailboxBounds bounds_;
    std::map<std::string, Box, std::less<>> boxes_;
};

}  // namespace vorn::shell
