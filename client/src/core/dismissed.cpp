/*
 * A bounded first-in-first-out set of ids: the unordered set owns the strings, and the deque holds
 * views of them in arrival order for eviction.
 */
#include "core/dismissed.hpp"

namespace vorn {

void DismissedNotifications::remember(std::string_view id) {
    if (id.size() > max_id_bytes || contains(id)) return;
    // Evicts the oldest ids until both the count bound and the byte bound leave room for this one.
    while (!order_.empty() && (order_.size() >= max_ids || bytes_ + id.size() > max_total_bytes)) {
        const auto oldest = ids_.find(order_.front());
        bytes_ -= oldest->size();
        order_.pop_front();
        ids_.erase(oldest);
    }
    // The view points into the set's node, which a rehash does not move.
    order_.push_back(*ids_.emplace(id).first);
    bytes_ += id.size();
}

bool DismissedNotifications::contains(std::string_view id) const {
    return ids_.find(id) != ids_.end();
}

}  // namespace vorn
