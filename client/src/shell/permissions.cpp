#include "shell/permissions.hpp"

#include <algorithm>

namespace vorn::shell {

namespace {

// Glob match with "*" (any run of characters) and "?" (one character), as window patterns are written.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool grant_applies(const Grant& grant, std::string_view window_label, bool local_page) {
    if (grant.local_only && !local_page) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](std::string_view pattern) { return glob_match(pattern, window_label); });
}

bool table_grants(std::span<const CommandGrants> table, std::string_view command,
                  std::string_view window_label, bool local_page) {
    const auto it =
        std::lower_bound(table.begin(), table.end(), command,
                         [](const CommandGrants& e, std::string_view c) { return e.command < c; });
    if (it == table.end() || it->command != command) return false;
    return std::any_of(it->grants.begin(), it->grants.end(),
                       [&](const Grant& g) { return grant_applies(g, window_label, local_page); });
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::expected<void, std::string> check_plugin_command(const Permissions& permissions,
                                                      std::string_view command, std::string_view window_label,
                                                      bool local_page) {
    const bool denied = table_grants(permissions.denied, command, window_label, local_page);
    if (!denied && table_grants(permissions.allowed, command, window_label, local_page)) return {};
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : a known scheme, one word character, then at least one more
// character that is not a line feed. Link addresses reach here as the web view serialises them (host names in
// ASCII, everything else percent-encoded), so ASCII word characters are the ones that occur.
bool link_opener_accepts(std::string_view url) {
    static constexpr std::string_view prefixes[] = {"mailto:", "tel:", "http://", "https://"};
    for (const auto prefix : prefixes) {
        if (!url.starts_with(prefix)) continue;
        const std::string_view rest = url.substr(prefix.size());
        return rest.size() >= 2 && is_word_char(rest[0]) && rest[1] != '\n';
    }
    return false;
}

}  // namespace vorn::shell
