// The application context the shell is built with: identity, policy, permissions, pages, page API scripts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace vorn::shell {

// The two page API scripts (page_api.js and the link opener's), embedded when the program is built.
extern const std::string_view PAGE_API_SCRIPT;
extern const std::string_view LINK_OPENER_SCRIPT;

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty when there is none
    std::string build;        // empty when there is none

    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros, as semantic versioning writes it.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;  // the product name
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Made once at start-up and never changed afterwards.
struct AppContext {
    // Application configuration.
    std::string product_name;  // "VORN Client"
    std::string version;       // "2.6.0", as the shell reports it
    std::string identifier;    // "com.vorn.client"
    std::string policy;        // the page security policy as configured
    bool freeze_prototype = false;
    bool extend_policy_for_scripts = true;  // the shell adds nonces and hashes to served pages
    bool extend_policy_for_styles = true;
    bool asset_protocol = false;            // no protocol serves local files to pages
    bool global_page_api = true;            // the page API scripts go into every page
    std::string frontend_location;          // "../src", read when the program is built
    std::vector<std::string> bundle_icons;  // only installers use them

    PackageInfo package;

    std::span<const std::uint8_t> default_window_icon;  // 16 x 16 RGBA
    std::shared_ptr<const Permissions> permissions;
    std::shared_ptr<const PageAssetSet> assets;
    std::array<std::string_view, 2> page_api_scripts;  // run in every page before its own scripts
};

// Every member filled in; the asset set is copied into a block the context owns. Fails only when the version
// text does not parse.
std::expected<AppContext, std::string> build_app_context(const PageAssetSet& assets);

// The body of the thread main starts (with an 8 MiB stack) to make the context.
std::expected<AppContext, std::string> run_context_thread(PageAssetSet assets);

}  // namespace vorn::shell
