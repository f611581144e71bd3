// What each window's page listens for, and the events that wait for a page that has not listened yet.
//
// A window's page loads after the window is built and registers its event handlers only once its scripts
// have run, while events are sent to every page at any moment. An event for a page that has not yet listened
// for that event's name is kept for it, in order, and handed over when the page listens. A page has listened
// for a name from its first listen on, for as long as its window lives: an event it no longer has a handler
// for after an unlisten is sent and dropped in the page, as for any event nobody handles, rather than kept
// for a handler that may never come back and then handed over stale.
//
// What a window keeps is bounded in count and in bytes, since its payloads are message content; past either
// bound the oldest kept events are dropped. Everything kept goes with the window.
//
// Not thread-safe: each backend keeps one and uses it from one thread (or under its lock).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <set>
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

// A burst of notifications published while the notifications page loads is the case to carry: a page loads in
// well under a second, yet a replay after a reconnection can bring a few hundred notifications at once, and the
// largest text a notification server passes in a message is a few kilobytes (more after base64 when encrypted).
// 512 events and 2 MiB hold such a burst whole. A window with its web view costs many times 2 MiB, so the bound
// never multiplies what the windows already take, even for the events a page never listens for.
inline constexpr MailboxBounds default_mailbox_bounds{.events = 512, .bytes = 2 * 1024 * 1024};

class EventMailbox {
  public:
    explicit EventMailbox(MailboxBounds bounds = default_mailbox_bounds) : bounds_(bounds) {}

    // A new window: its page has listened for nothing yet. A window open already starts again.
    void open(std::string_view label);
    // The window is gone: what it kept is dropped.
    void close(std::string_view label);

    // An event for the page of `label`: true when the page listens for it and it is to be sent now; false
    // when it was kept (or the window is unknown, when nothing is kept).
    bool post(std::string_view label, std::string_view event, std::string_view payload_json);

    // The page of `label` listens for `event` from now on: the events kept for it, oldest first. Each is
    // handed over once; later events of that name are sent as they come.
    std::vector<std::string> listen(std::string_view label, std::string_view event);

    // The events kept for `label`, oldest first.
    std::vector<KeptEvent> kept(std::string_view label) const;

  private:
    struct Box {
        std::set<std::string, std::less<>> listened;
        std::deque<KeptEvent> kept;
        std::size_t bytes = 0;
        bool overflowed = false;  // the drop has been reported once
    };
    static std::size_t size_of(const KeptEvent& kept) { return kept.event.size() + kept.payload_json.size(); }
    void drop_oldest(std::string_view label, Box& box);

    MailboxBounds bounds_;
    std::map<std::string, Box, std::less<>> boxes_;
};

}  // namespace vorn::shell
