// The events kept for pages that have not listened yet: per window and name, in order, handed over once,
// bounded, and gone with the window.
#include "shell/event_mailbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::shell::EventMailbox;
using vorn::shell::KeptEvent;
using vorn::shell::MailboxBounds;
using Payloads = std::vector<std::string>;

TEST(EventMailbox, KeepsPerWindowAndNameInOrderAndHandsOverOnce) {
    EventMailbox box;
    box.open("notifications");
    box.open("dialog-1");
    for (auto payload : {"1", "2", "3"}) {
        EXPECT_FALSE(box.post("notifications", "add-notification", payload));
        EXPECT_FALSE(box.post("dialog-1", "add-notification", payload));
    }
    EXPECT_FALSE(box.post("notifications", "remove-notification", "\"n1\""));
    EXPECT_FALSE(box.post("notifications", "add-notification", "4"));

    // Only that window's events of that name, oldest first; the other name stays kept.
    EXPECT_EQ(box.listen("notifications", "add-notification"), (Payloads{"1", "2", "3", "4"}));
    EXPECT_EQ(box.kept("notifications"), (std::vector<KeptEvent>{{"remove-notification", "\"n1\""}}));
    EXPECT_EQ(box.kept("dialog-1").size(), 3u);

    // From the listen on, the name's events are sent as they come and nothing is handed over again.
    EXPECT_TRUE(box.post("notifications", "add-notification", "5"));
    EXPECT_EQ(box.listen("notifications", "add-notification"), Payloads{});
    EXPECT_EQ(box.listen("notifications", "remove-notification"), Payloads{"\"n1\""});
    EXPECT_TRUE(box.kept("notifications").empty());
    EXPECT_FALSE(box.post("notifications", "dismiss-question", "{}"));  // a name it never listened for
}

TEST(EventMailbox, AClosedWindowKeepsNothingAndAWindowOfTheSameLabelStartsAfresh) {
    EventMailbox box;
    box.open("notifications");
    box.post("notifications", "add-notification", "1");
    box.listen("notifications", "remove-notification");
    box.close("notifications");
    EXPECT_FALSE(box.post("notifications", "add-notification", "2"));
    EXPECT_TRUE(box.kept("notifications").empty());
    EXPECT_EQ(box.listen("notifications", "add-notification"), Payloads{});

    // The next window of that label has a new page, which has listened for nothing.
    box.open("notifications");
    EXPECT_FALSE(box.post("notifications", "remove-notification", "\"n\""));
    EXPECT_EQ(box.listen("notifications", "remove-notification"), Payloads{"\"n\""});
    EXPECT_FALSE(box.post("never-built", "add-notification", "3"));
    EXPECT_TRUE(box.kept("never-built").empty());
}

TEST(EventMailbox, PastEitherBoundTheOldestGoWithOneLine) {
    struct Case {
        const char* what;
        MailboxBounds bounds;
        Payloads posted;
        Payloads left;
    };
    // Sizes count the name ("e", one byte) and the payload.
    const Case cases[] = {
        {"count", {.events = 3, .bytes = 1000}, {"1", "2", "3", "4", "5"}, {"3", "4", "5"}},
        {"bytes, up to the bound exactly",
         {.events = 100, .bytes = 10},
         {"aaa", "bbb", "ccc", "d"},
         {"bbb", "ccc", "d"}},
        {"one event over the byte bound", {.events = 100, .bytes = 10}, {"1", "0123456789"}, {}},
    };
    for (const auto& c : cases) {
        EventMailbox box(c.bounds);
        box.open("w\n1");
        ::testing::internal::CaptureStderr();
        for (const auto& payload : c.posted) box.post("w\n1", "e", payload);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "Events waiting for window w\\n1 passed " + std::to_string(c.bounds.events) +
                               " events or " + std::to_string(c.bounds.bytes) +
                               " bytes; dropping the oldest, first e\n")
            << c.what;
        EXPECT_EQ(box.listen("w\n1", "e"), c.left) << c.what;
    }
    // What was handed over no longer counts: the box takes a full load again without dropping.
    EventMailbox box({.events = 2, .bytes = 1000});
    box.open("w");
    box.post("w", "a", "1");
    box.post("w", "b", "2");
    box.listen("w", "a");
    ::testing::internal::CaptureStderr();
    box.post("w", "c", "3");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(box.kept("w"), (std::vector<KeptEvent>{{"b", "2"}, {"c", "3"}}));
}

}  // namespace
