// The application origin: the custom scheme every page of the program is served from.
#pragma once

#include <string>
#include <string_view>

namespace vorn::shell::gtk {

inline constexpr std::string_view APP_SCHEME = "vorn";
inline constexpr std::string_view APP_ORIGIN = "vorn://localhost";

// True when `uri` belongs to the application origin (scheme, host and no port or user part).
bool is_app_origin(std::string_view uri);

// The full address of an application page given relative to the origin ("index.html?question=…").
std::string app_page_uri(std::string_view relative);

}  // namespace vorn::shell::gtk
