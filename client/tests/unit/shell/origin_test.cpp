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
        // Path, query and fragment play no part: bad escapes or bytes that are not UTF-8 there leave the
        // page ours.
        {"vorn://localhost/index.html?question=%FF", true},
        {"vorn://localhost/index.html?question=%ZZ&x=%", true},
        {"vorn://localhost/index.html#%ZZ", true},
        {"vorn://localhost/index.html?q=\xC3\x28#\xFF", true},
        {"vorn://localhost/a%ZZ/%FF.html", true},
        {"vorn://localhost?question=%FF", true},
        {"vorn://localhost#%", true},
        // Anything else about scheme, host, port or user part makes it foreign.
        {"vorn://localhost:8080/", false},
        {"vorn://localhost:0/?question=%FF", false},
        {"vorn://localhost:/", false},
        {"vorn://user@localhost/", false},
        {"vorn://localhost@evil/", false},
        {"vorn://localhost@evil/?x=%FF", false},
        {"vorn://localhost:@evil/", false},
        {"vorn://evil/localhost", false},
        {"vorn://evil?vorn://localhost/", false},
        {"vorn://evil#@localhost/", false},
        {"vorn://localhost.evil.test/", false},
        {"vorn://local%68ost/", false},
        {"vorn://%FF/", false},
        {"vorn://evil/", false},
        {"vorn:localhost", false},
        {"vorn:/localhost/", false},
        {"vorn:///localhost/", false},
        {"vorn://", false},
        {"vornx://localhost/", false},
        {"vor://localhost/", false},
        {" vorn://localhost/", false},
        {"http://localhost/", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"data:text/html,<p>x</p>", false},
        {"", false},
        {"://localhost/", false},
        {"%%%", false},
        {"vorn://local host/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn::shell::gtk::is_app_origin(c.uri), c.ours) << c.uri;
}

TEST(AppOrigin, PageAddressesAreRelativeToTheOrigin) {
    EXPECT_EQ(vorn::shell::gtk::app_page_uri("index.html?question=%7B%7D"),
              "vorn://localhost/index.html?question=%7B%7D");
    EXPECT_EQ(vorn::shell::gtk::app_page_uri("/notifications.html"), "vorn://localhost/notifications.html");
}

}  // namespace
