// The application context the shell is built with: identity, policy, permissions, pages, page API scripts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorn::shell {

struct PageAssetSet;
struct Permissions;

// Filled in by the context's own module; the fields below are the ones the GTK backend reads.
struct AppContext {
    std::string product_name;  // "VORN Client"
    std::string version;       // "2.6.0", as the shell reports it
    std::string identifier;    // "com.vorn.client"
    std::string policy;        // the page security policy as configured
    std::shared_ptr<const Permissions> permissions;
    std::shared_ptr<const PageAssetSet> assets;
    std::array<std::string_view, 2> page_api_scripts;  // run in every page before its own scripts
    std::span<const std::uint8_t> default_window_icon;  // 16 x 16 RGBA
};

}  // namespace vorn::shell
