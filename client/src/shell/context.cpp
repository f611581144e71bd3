/*
 * Parses semantic version text into three numbers plus optional pre-release and build parts, and
 * assembles the start-up application context from fixed identity strings, the page policy, the
 * build-time tables and the given asset set. build_app_context parses the fixed version text
 * first, so a malformed version is its only failure path. The asset set and permissions are copied
 * into shared immutable blocks, so every copy of the context points at the same tables.
 */
#include "shell/context.hpp"

#include <algorithm>
#include <charconv>

#include "shell/window_icon.hpp"

namespace vorn::shell {

namespace {

constexpr std::string_view kProductName = "VORN Client";
constexpr std::string_view kVersion = "2.6.0";
constexpr std::string_view kIdentifier = "com.vorn.client";
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' https://ntfy.sh https://*";

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Accepts only a nonempty run of ASCII digits with no leading zero that from_chars consumes fully:
// "0" and "42" pass, while "", "01" and "1a" fail, and a value past the uint64 range fails through
// ec.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (!all_digits(part) || (part.size() > 1 && part.front() == '0') || ec != std::errc{} ||
        end != part.data() + part.size()) {
        return std::unexpected("invalid version \"" + std::string(text) + "\": \"" + std::string(part) +
                               "\" is not a version number");
    }
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; in a pre-release, numeric ones carry no leading zero.
std::expected<void, std::string> check_identifiers(std::string_view part, bool pre_release,
                                                   std::string_view text) {
    // The loop runs while start <= size so that an empty part, a leading dot or a trailing dot
    // yields an empty identifier and fails. For example, "rc." gives "rc", then "" at start 3.
    // After the last identifier, start becomes size + 1 and the loop ends.
    std::size_t start = 0;
    while (start <= part.size()) {
        const std::size_t end = std::min(part.find('.', start), part.size());
        const std::string_view id = part.substr(start, end - start);
        const bool bad_chars =
            id.empty() || std::find_if_not(id.begin(), id.end(), is_identifier_char) != id.end();
        // Leading zeros are refused only in pre-release identifiers and only when the whole
        // identifier is digits: build "001" and pre-release "0a" pass, but pre-release "01" fails.
        const bool leading_zero = pre_release && all_digits(id) && id.size() > 1 && id.front() == '0';
        if (bad_chars || leading_zero) {
            return std::unexpected("invalid version \"" + std::string(text) + "\": bad identifier \"" +
                                   std::string(id) + "\"");
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    // Build metadata is split off first at the first '+', so a '-' inside it stays in the build.
    // For example, "1.0.0-rc.1+exp-x" gives build "exp-x", pre-release "rc.1" and core "1.0.0".
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (auto ok = check_identifiers(version.build, false, text); !ok) return std::unexpected(ok.error());
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (auto ok = check_identifiers(version.pre_release, true, text); !ok)
            return std::unexpected(ok.error());
        core = core.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos)) {
            return std::unexpected("invalid version \"" + std::string(text) +
                                   "\": expected MAJOR.MINOR.PATCH");
        }
        const auto number =
            parse_number(core.substr(start, last ? std::string_view::npos : dot - start), text);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
        start = dot + 1;
    }
    return version;
}

std::expected<AppContext, std::string> build_app_context(const PageAssetSet& assets) {
    // The version constant is checked before any member is filled, so a bad constant returns the
    // parser's message and no partial context.
    auto version = parse_semantic_version(kVersion);
    if (!version) return std::unexpected(version.error());

    AppContext context;
    context.product_name = kProductName;
    context.version = kVersion;
    context.identifier = kIdentifier;
    context.policy = kPolicy;
    context.frontend_location = "../src";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    context.package = PackageInfo{std::string(kProductName), std::move(*version), "VORN",
                                  "Quorvane cross-machine notification client", "vorn-client"};
    context.default_window_icon = DEFAULT_WINDOW_ICON;
    // Shared const blocks let copies of the context share one permission table and one asset set
    // without copying them again.
    context.permissions = std::make_shared<const Permissions>(PAGE_PERMISSIONS);
    context.assets = std::make_shared<const PageAssetSet>(assets);
    context.page_api_scripts = {PAGE_API_SCRIPT, LINK_OPENER_SCRIPT};
    return context;
}

// Takes the asset set by value so the thread body owns its copy for the whole call.
std::expected<AppContext, std::string> run_context_thread(PageAssetSet assets) {
    return build_app_context(assets);
}

}  // namespace vorn::shell
