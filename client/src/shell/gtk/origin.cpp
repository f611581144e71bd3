#include "shell/gtk/origin.hpp"

#include <glib.h>

#include <string>

namespace vorn::shell::gtk {
namespace {

// Scheme and host compare without regard to case, as in any URL.
bool same_ascii_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Only "scheme://authority" decides: the path, query and fragment after it may hold anything a page address
// can (bad escapes, bytes that are not UTF-8) and play no part. The authority must be the bare host, as
// written: a user part, a port (even an empty one) or an escaped letter makes another origin.
bool is_app_origin(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || uri.substr(colon + 1, 2) != "//") return false;
    const std::size_t host = colon + 3;
    const std::string_view authority = uri.substr(host, uri.find_first_of("/?#", host) - host);
    return same_ascii_text(uri.substr(0, colon), APP_SCHEME) && same_ascii_text(authority, "localhost");
}

std::string app_page_uri(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    std::string uri(APP_ORIGIN);
    uri += '/';
    uri += relative;
    return uri;
}

}  // namespace vorn::shell::gtk
