// The notifications whose dismissal this run has seen, so that a replay does not bring them back.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vorn {

// A set of notification ids with a bound in count and in bytes: past either, the id remembered first is
// forgotten first. Ids are anyone's text, so an id longer than `max_id_bytes` is not remembered at all (its
// notification can come back in a replay, as every notification could before). Each step is O(1). One thread
// only: the subscription task's.
class DismissedNotifications {
  public:
    static constexpr std::size_t max_ids = 10'000;
    static constexpr std::size_t max_id_bytes = 1'024;
    static constexpr std::size_t max_total_bytes = 1024 * 1024;

    void remember(std::string_view id);
    bool contains(std::string_view id) const;
    std::size_t size() const { return order_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> ids_;
    std::deque<std::string_view> order_;  // views of the set's own strings, which never move
    std::size_t bytes_ = 0;
};

}  // namespace vorn
