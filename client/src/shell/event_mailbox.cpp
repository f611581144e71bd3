/*
 * Keeps one box per window label. open sets the event names a page accepts, post either counts an
 * event as handed because its name is already listened for or queues it, listen marks a name as
 * listened and drains queued payloads of that name, and close discards the box. Each box's byte
 * tally is the name plus payload size of every queued event and is adjusted on every push, drop
 * and handover. The handed counter covers both direct sends and handover payloads, which seen_all
 * compares with the page's own count.
 */
#include "shell/event_mailbox.hpp"

#include "platform/diagnostics.hpp"

namespace vorn::shell {

void EventMailbox::open(std::string_view label, std::span<const std::string> takes) {
    Box box;
    box.takes.insert(takes.begin(), takes.end());
    // Reopening a label replaces the whole box, so earlier kept events, drop counts, listened
    // names and the handed count are lost.
    boxes_.insert_or_assign(std::string(label), std::move(box));
}

void EventMailbox::close(std::string_view label) {
    if (auto it = boxes_.find(label); it != boxes_.end()) boxes_.erase(it);
}

bool EventMailbox::post(std::string_view label, std::string_view event, std::string_view payload_json) {
    auto it = boxes_.find(label);
    if (it == boxes_.end()) return false;
    Box& box = it->second;
    if (!box.takes.contains(event)) return false;
    // Counted as handed at once because the caller sends it immediately on true.
    if (box.listened.contains(event)) {
        ++box.handed;
        return true;
    }
    KeptEvent kept{std::string(event), std::string(payload_json)};
    const std::size_t size = size_of(kept);
    box.kept.push_back(std::move(kept));
    box.bytes += size;
    // An event larger than the byte bound on its own empties the box and is dropped too.
    while (!box.kept.empty() && (box.kept.size() > bounds_.events || box.bytes > bounds_.bytes)) {
        drop_oldest(label, box);
    }
    return false;
}

void EventMailbox::drop_oldest(std::string_view label, Box& box) {
    const KeptEvent& oldest = box.kept.front();
    // The warning is printed once per box, since nothing resets the flag short of reopening the
    // window.
    if (!box.overflowed) {
        box.overflowed = true;
        print_line("Events waiting for window " + std::string(label) + " passed " +
                   std::to_string(bounds_.events) + " events or " + std::to_string(bounds_.bytes) +
                   " bytes; dropping the oldest, first " + oldest.event);
    }
    // Drops are counted per name and reported with that name's next listen.
    ++box.dropped[oldest.event];
    box.bytes -= size_of(oldest);
    box.kept.pop_front();
}

Handover EventMailbox::listen(std::string_view label, std::string_view event, std::size_t max_bytes) {
    Handover handed;
    auto it = boxes_.find(label);
    if (it == boxes_.end()) return handed;
    Box& box = it->second;
    if (!box.takes.contains(event)) return handed;
    box.listened.emplace(event);
    if (auto dropped = box.dropped.find(event); dropped != box.dropped.end()) {
        handed.dropped = dropped->second;
        box.dropped.erase(dropped);
    }
    std::size_t bytes = 0;
    std::deque<KeptEvent> rest;
    // Rebuilds the queue in order, leaving other names untouched. The first matching payload is
    // always taken even if it exceeds max_bytes. Once one payload is refused, every later one of
    // that name stays too, keeping order. With max_bytes 10 and payloads of 6, 5 and 2, only 6 is
    // taken and 2 waits. Testing bytes >= max_bytes first keeps max_bytes - bytes from wrapping.
    for (auto& kept : box.kept) {
        if (kept.event != event) {
            rest.push_back(std::move(kept));
        } else if (handed.more || (!handed.payloads.empty() &&
                                   (bytes >= max_bytes || kept.payload_json.size() > max_bytes - bytes))) {
            handed.more = true;
            rest.push_back(std::move(kept));
        } else {
            bytes += kept.payload_json.size();
            box.bytes -= size_of(kept);
            handed.payloads.push_back(std::move(kept.payload_json));
        }
    }
    box.kept = std::move(rest);
    // Handover payloads count toward handed just like events sent as they came.
    box.handed += handed.payloads.size();
    return handed;
}

std::vector<KeptEvent> EventMailbox::kept(std::string_view label) const {
    auto it = boxes_.find(label);
    if (it == boxes_.end()) return {};
    return {it->second.kept.begin(), it->second.kept.end()};
}

bool EventMailbox::seen_all(std::string_view label, std::uint64_t seen) const {
    auto it = boxes_.find(label);
    // An unknown label gives false, so a closed window never passes.
    return it != boxes_.end() && it->second.kept.empty() && it->second.handed == seen;
}

}  // namespace vorn::shell
