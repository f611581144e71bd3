#include "core/delivered.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorn {
namespace {

using Replay = DeliveredNotifications::Replay;
using Time = std::optional<std::int64_t>;

// The steps a subscription takes: a publication arrives (and is shown in window 1 when it is shown), a
// dismissal arrives, a new connection opens.
struct Publish {
    std::string event;
    std::string message;
    Time time;
    Replay expected;
};
struct Dismiss {
    std::string message;
    Time time;
    bool takes_card;
};
struct Reconnect {};
using Step = std::variant<Publish, Dismiss, Reconnect>;

void run_steps(DeliveredNotifications& delivered, const std::vector<Step>& steps) {
    constexpr std::uint32_t window = 1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        if (const auto* publish = std::get_if<Publish>(&steps[i])) {
            const auto seen = delivered.see(publish->event, publish->message, publish->time, window);
            EXPECT_EQ(seen.replay, publish->expected);
            if (seen.replay == Replay::New || seen.replay == Replay::WindowClosed) {
                delivered.shown_in(seen.entry, window);
            }
        } else if (const auto* dismiss = std::get_if<Dismiss>(&steps[i])) {
            EXPECT_EQ(delivered.dismiss(dismiss->message, dismiss->time, window), dismiss->takes_card);
        } else {
            delivered.stream_opened();
        }
    }
}

TEST(DeliveredNotifications, AReplayIsKnownByItsEventAndADismissalNamesOnlyWhatPrecededIt) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"re-published with the same messageId after its dismissal, then replayed",
         {Publish{"e1", "m", 10, Replay::New}, Dismiss{"m", 20, true}, Publish{"e2", "m", 30, Replay::New},
          Reconnect{}, Publish{"e1", "m", 10, Replay::Dismissed},
          Dismiss{"m", 20, false},  // the replayed dismissal leaves the newer card alone
          Publish{"e2", "m", 30, Replay::Listed}, Dismiss{"m", 40, true}, Reconnect{},
          Publish{"e1", "m", 10, Replay::Dismissed}, Publish{"e2", "m", 30, Replay::Dismissed}}},
        {"a dismissal before its notification",
         {Dismiss{"m", 10, true},  // names nothing delivered: takes no room, marks nothing
          Publish{"e1", "m", 10, Replay::New}, Reconnect{}, Dismiss{"m", 10, false},
          Publish{"e1", "m", 10, Replay::Listed}}},
        {"dismissed and re-published within one second, then replayed",
         {Publish{"e1", "m", 10, Replay::New}, Dismiss{"m", 10, true}, Publish{"e2", "m", 10, Replay::New},
          Reconnect{}, Publish{"e1", "m", 10, Replay::Dismissed}, Dismiss{"m", 10, false},
          Publish{"e2", "m", 10, Replay::Listed}}},
        {"a new dismissal in the second of a publication that came again before it",
         {Publish{"e1", "m", 10, Replay::New}, Reconnect{}, Publish{"e1", "m", 10, Replay::Listed},
          Dismiss{"m", 10, true}, Publish{"e1", "m", 10, Replay::Dismissed}}},
        {"a new dismissal of a publication that the replay no longer brings (a restarted server)",
         {Publish{"e1", "m", 10, Replay::New}, Reconnect{}, Dismiss{"m", 20, true}, Reconnect{},
          Publish{"e1", "m", 10, Replay::Dismissed}}},
        {"other messageIds are not named",
         {Publish{"e1", "m", 10, Replay::New}, Publish{"e2", "other", 10, Replay::New},
          Dismiss{"m", 20, true}, Publish{"e2", "other", 10, Replay::Listed}}},
        {"lines without a server time",
         {Publish{"e1", "m", std::nullopt, Replay::New}, Dismiss{"m", std::nullopt, true},
          Publish{"e1", "m", std::nullopt, Replay::Dismissed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveredNotifications delivered;
        run_steps(delivered, c.steps);
    }
}

TEST(DeliveredNotifications, AFloodOfDismissalsOfUnknownIdsTakesNoRoomAndForgetsNothing) {
    DeliveredNotifications delivered;
    run_steps(delivered, {Publish{"real", "dismissed-one", 1, Replay::New}, Dismiss{"dismissed-one", 2, true},
                          Publish{"kept", "listed-one", 3, Replay::New}});
    const std::size_t bytes = delivered.memory_bytes();
    for (int i = 0; i < 1'100; ++i) {
        const std::string id = std::to_string(i) + std::string(1'000, 'x');
        EXPECT_TRUE(delivered.dismiss(id, 4, 1));  // nothing delivered: the card, if any, is not one of ours
    }
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.memory_bytes(), bytes);
    delivered.stream_opened();
    run_steps(delivered, {Publish{"real", "dismissed-one", 1, Replay::Dismissed},
                          Publish{"kept", "listed-one", 3, Replay::Listed}});
}

TEST(DeliveredNotifications, BoundedInCountAndBytesOldestForgottenFirst) {
    using D = DeliveredNotifications;
    D delivered;
    const auto event = [](std::size_t i) { return "e" + std::to_string(i); };
    // A few messageIds shared by many publications, and 1,000-byte ids: an entry costs the same.
    const auto message = [](std::size_t i) { return std::to_string(i % 7) + std::string(1'000, 'm'); };
    for (std::size_t i = 0; i <= D::max_publications; ++i) {
        ASSERT_EQ(delivered.see(event(i), message(i), 1, 1).replay, Replay::New);
        if (i == 3) {
            // Marks 0 and 3; neither was shown in the open window, so no card goes.
            EXPECT_FALSE(delivered.dismiss(message(3), 2, 1));
        }
    }
    EXPECT_EQ(delivered.size(), D::max_publications);
    EXPECT_LE(delivered.memory_bytes(), D::max_bytes);
    EXPECT_EQ(delivered.see(event(3), message(3), 1, 1).replay, Replay::Dismissed);
    EXPECT_EQ(delivered.see(event(1), message(1), 1, 1).replay, Replay::WindowClosed);  // never shown here
    EXPECT_EQ(delivered.see(event(D::max_publications), message(0), 1, 1).replay, Replay::WindowClosed);
    // The first delivered was forgotten: it comes back as new, and the next oldest makes room for it.
    EXPECT_EQ(delivered.see(event(0), message(0), 1, 1).replay, Replay::New);
    EXPECT_EQ(delivered.see(event(1), message(1), 1, 1).replay, Replay::New);
    EXPECT_EQ(delivered.see(event(3), message(3), 1, 1).replay, Replay::Dismissed);
    EXPECT_EQ(delivered.size(), D::max_publications);
}

// The work of a mix of steps (new publications, replays, dismissals of delivered and unknown ids, replayed
// dismissals before many newer publications of their messageId), counted in table probes and chain steps.
std::uint64_t work_of_steps_after(std::size_t population) {
    DeliveredNotifications delivered;
    for (std::size_t i = 0; i < population; ++i) {
        delivered.see("old" + std::to_string(i), i % 2 ? "shared" : "m" + std::to_string(i), 100, 1);
    }
    delivered.stream_opened();
    const std::uint64_t before = delivered.work();
    for (std::size_t i = 0; i < 1'000; ++i) {
        const std::string id = std::to_string(i);
        delivered.see("new" + id, "n" + id, 200, 1);
        delivered.see("old" + id, "m" + id, 100, 1);
        delivered.dismiss("n" + id, 300, 1);
        delivered.dismiss("unknown" + id, 300, 1);
        delivered.dismiss("shared", 50, 1);  // a replay older than every "shared" publication: names none
    }
    return delivered.work() - before;
}

TEST(DeliveredNotifications, EachStepCostsTheSameHoweverManyAreRemembered) {
    const std::uint64_t few = work_of_steps_after(1'000);
    const std::uint64_t full = work_of_steps_after(DeliveredNotifications::max_publications);
    EXPECT_GT(few, 0u);
    // A sweep of what is remembered would cost 50 times more; probing at a different load costs a little.
    EXPECT_LT(full, few * 3) << few << " then " << full;
    RecordProperty("work_after_1000", std::to_string(few));
    RecordProperty("work_when_full", std::to_string(full));
}

}  // namespace
}  // namespace vorn
