// The events kept for pages that have not listened yet: only the events a window's page handles, per window
// and name, in order, handed over once and in pieces, bounded with the drops counted, and gone with the
// window.
#include "shell/event_mailbox.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vorn::shell::EventMailbox;
using vorn::shell::Handover;
using vorn::shell::KeptEvent;
using vorn::shell::MailboxBounds;
using Payloads = std::vector<std::string>;
using Names = std::vector<std::string>;

const Names notifications_page{"add-notification", "remove-notification"};
const Names dialog_page{"dismiss-question"};

TEST(EventMailbox, KeepsPerWindowAndNameInOrderAndHandsOverOnce) {
    EventMailbox box;
    box.open("notifications", notifications_page);
    box.open("dialog-1", dialog_page);
    for (auto payload : {"1", "2", "3"}) {
        EXPECT_FALSE(box.post("notifications", "add-notification", payload));
        EXPECT_FALSE(box.post("dialog-1", "dismiss-question", payload));
    }
    EXPECT_FALSE(box.post("notifications", "remove-notification", "\"n1\""));
    EXPECT_FALSE(box.post("notifications", "add-notification", "4"));

    // Only that window's events of that name, oldest first; the other name stays kept.
    EXPECT_EQ(box.listen("notifications", "add-notification"), (Handover{{"1", "2", "3", "4"}}));
    EXPECT_EQ(box.kept("notifications"), (std::vector<KeptEvent>{{"remove-notification", "\"n1\""}}));
    EXPECT_EQ(box.kept("dialog-1").size(), 3u);

    // From the listen on, the name's events are sent as they come and nothing is handed over again.
    EXPECT_TRUE(box.post("notifications", "add-notification", "5"));
    EXPECT_EQ(box.listen("notifications", "add-notification"), Handover{});
    EXPECT_EQ(box.listen("notifications", "remove-notification"), (Handover{{"\"n1\""}}));
    EXPECT_TRUE(box.kept("notifications").empty());
}

// The events a page never handles are neither sent to its window nor kept for it, however many come, so a
// flood of them leaves what the page will take untouched; listening for such a name changes nothing.
TEST(EventMailbox, EventsAPageDoesNotHandleNeitherReachNorCrowdItsWindow) {
    EventMailbox box({.events = 4, .bytes = 64});
    box.open("notifications", notifications_page);
    box.open("blank", {});
    EXPECT_FALSE(box.post("notifications", "add-notification", "\"second\""));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 600; ++i) {
        EXPECT_FALSE(box.post("notifications", "dismiss-question", "{\"questionId\":\"q\"}"));
        EXPECT_FALSE(box.post("blank", "add-notification", "1"));
    }
    EXPECT_FALSE(box.post("notifications", "dismiss-question", std::string(1000, 'x')));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(box.listen("notifications", "dismiss-question"), Handover{});
    EXPECT_FALSE(box.post("notifications", "dismiss-question", "{}"));
    EXPECT_EQ(box.listen("notifications", "add-notification"), (Handover{{"\"second\""}}));
    EXPECT_TRUE(box.kept("blank").empty());
}

TEST(EventMailbox, AClosedWindowKeepsNothingAndAWindowOfTheSameLabelStartsAfresh) {
    EventMailbox box;
    box.open("notifications", notifications_page);
    box.post("notifications", "add-notification", "1");
    box.listen("notifications", "remove-notification");
    box.close("notifications");
    EXPECT_FALSE(box.post("notifications", "add-notification", "2"));
    EXPECT_TRUE(box.kept("notifications").empty());
    EXPECT_EQ(box.listen("notifications", "add-notification"), Handover{});

    // The next window of that label has a new page, which has listened for nothing.
    box.open("notifications", notifications_page);
    EXPECT_FALSE(box.post("notifications", "remove-notification", "\"n\""));
    EXPECT_EQ(box.listen("notifications", "remove-notification"), (Handover{{"\"n\""}}));
    EXPECT_FALSE(box.post("never-built", "add-notification", "3"));
    EXPECT_TRUE(box.kept("never-built").empty());
}

TEST(EventMailbox, PastEitherBoundTheOldestGoWithOneLineAndTheirCountGoesToThePage) {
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
        box.open("w\n1", Names{"e"});
        ::testing::internal::CaptureStderr();
        for (const auto& payload : c.posted) box.post("w\n1", "e", payload);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "Events waiting for window w\\n1 passed " + std::to_string(c.bounds.events) +
                               " events or " + std::to_string(c.bounds.bytes) +
                               " bytes; dropping the oldest, first e\n")
            << c.what;
        EXPECT_EQ(box.listen("w\n1", "e"), (Handover{c.left, c.posted.size() - c.left.size()})) << c.what;
    }

    // Drops are counted per name and reported once, with the next handover of that name; what was handed
    // over no longer counts, so the box takes a full load again without dropping.
    EventMailbox box({.events = 2, .bytes = 1000});
    box.open("w", Names{"a", "b", "c"});
    ::testing::internal::CaptureStderr();
    box.post("w", "a", "1");
    box.post("w", "b", "2");
    box.post("w", "c", "3");
    box.post("w", "c", "4");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(box.listen("w", "b"), (Handover{{}, 1}));
    EXPECT_EQ(box.listen("w", "a"), (Handover{{}, 1}));
    EXPECT_EQ(box.listen("w", "b"), Handover{});
    box.post("w", "d", "5");  // not a name its page handles
    EXPECT_EQ(box.kept("w"), (std::vector<KeptEvent>{{"c", "3"}, {"c", "4"}}));
    EXPECT_EQ(box.listen("w", "c"), (Handover{{"3", "4"}}));
}

// A backlog larger than one handover goes in pieces, oldest first, each of them once; a piece holds one
// event at least, however large, and the other names' events stay where they were.
TEST(EventMailbox, ALargeBacklogIsHandedOverInPieces) {
    struct Case {
        const char* what;
        std::size_t max_bytes;
        Payloads posted;  // "o…" are of another name, posted in between
        std::vector<Payloads> pieces;
    };
    const Case cases[] = {
        {"fits one piece", 6, {"aa", "o1", "bb", "cc"}, {{"aa", "bb", "cc"}}},
        {"cut at the bound", 4, {"aa", "bb", "o1", "cc", "d"}, {{"aa", "bb"}, {"cc", "d"}}},
        {"an event over the bound goes alone", 3, {"a", "bbbbbb", "c", "o1"}, {{"a"}, {"bbbbbb"}, {"c"}}},
    };
    for (const auto& c : cases) {
        EventMailbox box;
        box.open("n", Names{"e", "o"});
        for (const auto& payload : c.posted) box.post("n", payload.starts_with("o") ? "o" : "e", payload);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const auto handed = box.listen("n", "e", c.max_bytes);
            EXPECT_EQ(handed.payloads, c.pieces[i]) << c.what << ", piece " << i;
            EXPECT_EQ(handed.more, i + 1 < c.pieces.size()) << c.what << ", piece " << i;
            // Once the first piece is out, the page listens: later events are sent, not kept.
            EXPECT_TRUE(box.post("n", "e", "live")) << c.what;
        }
        EXPECT_EQ(box.listen("n", "e", c.max_bytes), Handover{}) << c.what;
        EXPECT_EQ(box.kept("n"), (std::vector<KeptEvent>{{"o", "o1"}})) << c.what;
    }
}

// A page that closes its own window says how many events it has seen: that close is granted only when the
// page has been handed exactly that many (sent as they came, or in handovers) and nothing waits for it.
// Events it does not handle and events dropped past the bounds are never handed, so they count on neither
// side.
TEST(EventMailbox, APageHasSeenAllOnlyWithEveryEventHandedCountedAndNothingKept) {
    EventMailbox box({.events = 2, .bytes = 1024});
    box.open("notifications", notifications_page);
    EXPECT_TRUE(box.seen_all("notifications", 0));
    EXPECT_FALSE(box.seen_all("never-built", 0));

    ::testing::internal::CaptureStderr();
    for (auto payload : {"1", "2", "3"}) box.post("notifications", "add-notification", payload);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(box.seen_all("notifications", 0));  // two kept for it, one dropped
    EXPECT_EQ(box.listen("notifications", "add-notification"), (Handover{{"2", "3"}, 1}));
    EXPECT_TRUE(box.seen_all("notifications", 2));

    struct Step {
        const char* event;
        std::uint64_t seen;  // what the page has seen after the step
        bool seen_all;       // whether that is all
    };
    const Step steps[] = {
        {"add-notification", 2, false},     // sent on its way as the page counted
        {"add-notification", 4, true},      // the page took both
        {"dismiss-question", 4, true},      // not one it handles
        {"remove-notification", 4, false},  // kept until it listens for the name
    };
    for (const auto& step : steps) {
        box.post("notifications", step.event, "\"x\"");
        EXPECT_EQ(box.seen_all("notifications", step.seen), step.seen_all) << step.event << " " << step.seen;
    }
    EXPECT_EQ(box.listen("notifications", "remove-notification").payloads.size(), 1u);
    EXPECT_FALSE(box.seen_all("notifications", 4));
    EXPECT_TRUE(box.seen_all("notifications", 5));

    // A new window of that label is a new page, which has seen nothing yet.
    box.close("notifications");
    EXPECT_FALSE(box.seen_all("notifications", 5));
    box.open("notifications", notifications_page);
    EXPECT_TRUE(box.seen_all("notifications", 0));
}

}  // namespace
