// The user's profile folder.
#pragma once

#include <optional>
#include <string>

namespace vorn::platform {

// $HOME when set and not empty, else the password database entry of the current user; nothing when
// neither gives a folder.
std::optional<std::string> home_folder();

// The path separator of this platform.
inline constexpr char path_separator = '/';

}  // namespace vorn::platform
