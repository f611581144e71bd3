#include "shell/gtk/origin.hpp"

#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace vorn::shell::gtk {

bool is_app_origin(std::string_view uri) {
    const std::string text(uri);
    const GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    // Scheme and host compare without regard to case, as in any URL.
    return scheme && g_ascii_strcasecmp(scheme, std::string(APP_SCHEME).c_str()) == 0 && host &&
           g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed.get()) == -1 &&
           g_uri_get_userinfo(parsed.get()) == nullptr;
}

std::string app_page_uri(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    std::string uri(APP_ORIGIN);
    uri += '/';
    uri += relative;
    return uri;
}

}  // namespace vorn::shell::gtk
