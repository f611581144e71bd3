// Which addresses count as the application's own origin: the bridge and the navigation policy rely on it.
#include <gtest/gtest.h>

#include "shell/gtk/origin.hpp"

namespace {

TEST(AppOrigin, OnlyTheSchemeAndHostWithoutPortOrUser) {
    struct Case {
        const char* uri;
        bool ours;
    };
    const Case cases[] = {
        {"vorn://localhost/index.html?question=%7B%7D&encrypted=false", true},
        {"vorn://localhost/", true},
        {"vorn://localhost", true},
        {"VORN://LOCALHOST/notifications.html", true},
        {"vorn://localhost:8080/", false},
        {"vorn://user@localhost/", false},
        {"vorn://localhost.evil.test/", false},
        {"vorn://evil/", false},
        {"http://localhost/", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"data:text/html,<p>x</p>", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn::shell::gtk::is_app_origin(c.uri), c.ours) << c.uri;
}

TEST(AppOrigin, PageAddressesAreRelativeToTheOrigin) {
    EXPECT_EQ(vorn::shell::gtk::app_page_uri("index.html?question=%7B%7D"),
              "vorn://localhost/index.html?question=%7B%7D");
    EXPECT_EQ(vorn::shell::gtk::app_page_uri("/notifications.html"), "vorn://localhost/notifications.html");
}

}  // namespace
