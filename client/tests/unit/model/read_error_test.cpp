/*
 * Checks two kinds of error text: a JSON read error adds "at line L column C" only when it has a
 * position, and a system error gives the C library's message followed by its code.
 */
#include "model/json/read_error.hpp"

#include <gtest/gtest.h>

#include "platform/system_error.hpp"

namespace {

TEST(ReadError, TextCarriesPositionOnlyWhenKnown) {
    vorn::json::ReadError plain{"missing field `topicId`", std::nullopt};
    EXPECT_EQ(plain.text(), "missing field `topicId`");
    vorn::json::ReadError placed{"missing field `topicId`", vorn::json::Position{5, 1}};
    EXPECT_EQ(placed.text(), "missing field `topicId` at line 5 column 1");
}

TEST(SystemError, ReadsLikeTheCLibraryWithItsCode) {
    EXPECT_EQ(vorn::platform::system_error_text(21), "Is a directory (os error 21)");
    EXPECT_EQ(vorn::platform::system_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
