#include "drag_regions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "common.hpp"

namespace vorn::tools {

namespace {

constexpr std::string_view PLACEHOLDER = "/*DRAG_REGIONS*/[]";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The position after the comment, string or escape that starts at `i`, or `i` when none does. An unclosed
// comment or string runs to `end`; a string also ends at an unescaped line end, as CSS reads it.
std::size_t skip_opaque(std::string_view css, std::size_t i, std::size_t end) {
    const char c = css[i];
    if (c == '/' && i + 1 < end && css[i + 1] == '*') {
        const std::size_t close = css.substr(0, end).find("*/", i + 2);
        return close == std::string_view::npos ? end : close + 2;
    }
    if (c == '"' || c == '\'') {
        std::size_t j = i + 1;
        while (j < end && css[j] != c && css[j] != '\n') j += css[j] == '\\' ? 2 : 1;
        return std::min(j + 1, end);
    }
    if (c == '\\') return std::min(i + 2, end);
    return i;
}

// Walks from `i` to `end` over what is not inside a comment, string or escape, with the depth of the
// parentheses and brackets open there; gives the first position `stop(c, depth)` holds for, or `end`.
template <typename Stop>
std::size_t scan(std::string_view css, std::size_t i, std::size_t end, Stop stop) {
    int depth = 0;
    while (i < end) {
        if (const std::size_t next = skip_opaque(css, i, end); next != i) {
            i = next;
            continue;
        }
        const char c = css[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (stop(c, depth)) return i;
        ++i;
    }
    return end;
}

// The first of `stops` at bracket depth 0 from `i`; `end` when none.
std::size_t find_stop(std::string_view css, std::size_t i, std::size_t end, std::string_view stops) {
    return scan(css, i, end,
                [stops](char c, int depth) { return depth == 0 && stops.find(c) != stops.npos; });
}

// The position of the "}" that closes the block whose content starts at `i`; `end` when it is not closed.
// Braces inside parentheses or brackets (an unquoted url(), say) are text.
std::size_t block_end(std::string_view css, std::size_t i, std::size_t end) {
    int blocks = 1;
    return scan(css, i, end, [&blocks](char c, int depth) {
        if (depth == 0 && c == '{') ++blocks;
        return depth == 0 && c == '}' && --blocks == 0;
    });
}

// The text as a selector or value reads: comments out, each run of blanks one space, trimmed; strings and
// escapes kept as written.
std::string clean(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = skip_opaque(text, i, text.size());
            continue;
        }
        if (const std::size_t next = skip_opaque(text, i, text.size()); next != i) {
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        if (is_blank(text[i])) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += text[i];
        }
        ++i;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The parts of a selector list (already cleaned), split at its top-level commas.
std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = find_stop(list, start, list.size(), ",");
        parts.push_back(clean(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return parts;
}

// A nested rule's selector list made whole: "&" stands for the parent's list, and a part without one is a
// descendant of it.
std::string nest(std::string_view prelude, std::string_view parent) {
    const std::string scope = ":is(" + std::string(parent) + ")";
    std::string out;
    for (const auto& part : split_list(prelude)) {
        if (!out.empty()) out += ", ";
        std::string whole;
        bool has_parent = false;
        for (std::size_t i = 0; i < part.size();) {
            if (const std::size_t next = skip_opaque(part, i, part.size()); next != i) {
                whole.append(part, i, next - i);
                i = next;
            } else if (part[i] == '&') {
                whole += scope;
                has_parent = true;
                ++i;
            } else {
                whole += part[i++];
            }
        }
        out += has_parent ? whole : scope + " " + whole;
    }
    return out;
}

// A selector list the page could match: not empty, no empty part, no ";" or braces outside strings.
bool usable_selector(std::string_view selector) {
    if (find_stop(selector, 0, selector.size(), ";{}") != selector.size()) return false;
    const auto parts = split_list(selector);
    return std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); });
}

struct Region {
    bool drag = true;
    bool important = false;
};

// One declaration "name: value"; the region it sets, when it sets one with a known value.
std::optional<Region> read_declaration(std::string_view text) {
    const std::size_t colon = find_stop(text, 0, text.size(), ":");
    if (colon == text.size()) return std::nullopt;
    const std::string name = lower(clean(text.substr(0, colon)));
    if (name != "-webkit-app-region" && name != "app-region") return std::nullopt;
    std::string value = lower(clean(text.substr(colon + 1)));
    Region region;
    if (value.ends_with("important")) {
        std::string rest = clean(std::string_view(value).substr(0, value.size() - 9));
        if (rest.ends_with('!')) {
            rest.pop_back();
            value = clean(rest);
            region.important = true;
        }
    }
    if (value != "drag" && value != "no-drag") return std::nullopt;
    region.drag = value == "drag";
    return region;
}

struct Conditions {
    std::vector<std::string> media;
    std::vector<std::string> supports;
};

// Reads the content of a block from `i` to `end`: the style sheet itself (no `selector`) or a style rule's
// declarations and nested rules. The rule's own entry comes before those of its nested rules.
void read_block(std::string_view css, std::size_t i, std::size_t end, const std::string* selector,
                const Conditions& conditions, std::vector<DragRegionRule>& out) {
    std::optional<Region> region;
    std::vector<DragRegionRule> nested;
    while (i < end) {
        if (is_blank(css[i]) || css[i] == ';' || css[i] == '}') {
            ++i;
            continue;
        }
        if (const std::size_t next = skip_opaque(css, i, end); next != i && css[i] == '/') {
            i = next;
            continue;
        }
        if (!selector && (css.substr(i).starts_with("<!--") || css.substr(i).starts_with("-->"))) {
            i += css[i] == '<' ? 4 : 3;
            continue;
        }
        if (css[i] == '@') {
            std::size_t name_end = i + 1;
            while (name_end < end && (std::isalnum(static_cast<unsigned char>(css[name_end])) ||
                                      css[name_end] == '-' || css[name_end] == '_'))
                ++name_end;
            const std::string name = lower(css.substr(i + 1, name_end - i - 1));
            const std::size_t stop = find_stop(css, name_end, end, ";{}");
            if (stop == end || css[stop] != '{') {
                i = stop + 1;
                continue;
            }
            const std::size_t close = block_end(css, stop + 1, end);
            Conditions inner = conditions;
            const std::string prelude = clean(css.substr(name_end, stop - name_end));
            if (name == "media") inner.media.push_back(prelude);
            if (name == "supports") inner.supports.push_back(prelude);
            if (name == "media" || name == "supports" || name == "layer") {
                read_block(css, stop + 1, close, selector, inner, nested);
            }
            i = close + 1;
            continue;
        }
        // A qualified rule's prelude runs to its "{" (at the top level through any ";", as CSS reads it); in
        // a style rule a ";" first ends a declaration.
        const std::size_t stop = find_stop(css, i, end, selector ? ";{}" : "{}");
        if (stop < end && css[stop] == '{') {
            const std::size_t close = block_end(css, stop + 1, end);
            const std::string prelude = clean(css.substr(i, stop - i));
            const std::string whole = selector ? nest(prelude, *selector) : prelude;
            if (usable_selector(whole)) read_block(css, stop + 1, close, &whole, conditions, nested);
            i = close + 1;
            continue;
        }
        if (selector) {
            // A later declaration replaces an earlier one, unless only the earlier one is important.
            if (auto found = read_declaration(css.substr(i, stop - i)))
                if (!region || found->important || !region->important) region = found;
        }
        i = stop + 1;
    }
    if (selector && region) {
        out.push_back({*selector, region->drag, region->important, conditions.media, conditions.supports});
    }
    out.insert(out.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
}

}  // namespace

std::vector<DragRegionRule> drag_region_rules(std::string_view css) {
    std::vector<DragRegionRule> rules;
    read_block(css, 0, css.size(), nullptr, {}, rules);
    return rules;
}

std::string drag_regions_json(
    const std::vector<std::pair<std::string, std::vector<DragRegionRule>>>& sheets) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& [sheet, rules] : sheets) {
        for (const auto& rule : rules) {
            list.push_back({{"sheet", sheet},
                            {"selector", rule.selector},
                            {"drag", rule.drag},
                            {"important", rule.important},
                            {"media", rule.media},
                            {"supports", rule.supports}});
        }
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<DragRegionScript, std::string> generate_drag_region_script(
    const std::filesystem::path& pages_dir, const std::filesystem::path& script) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(pages_dir, ec)) return std::unexpected("no pages folder at " + pages_dir.string());
    std::map<std::string, fs::path> sheets;  // asset key -> file, in byte order of the key
    for (auto it = fs::recursive_directory_iterator(pages_dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".css")
            sheets["/" + fs::relative(it->path(), pages_dir).generic_string()] = it->path();
    }
    if (ec) return std::unexpected("cannot list " + pages_dir.string() + ": " + ec.message());

    DragRegionScript result;
    std::vector<std::pair<std::string, std::vector<DragRegionRule>>> found;
    for (const auto& [key, path] : sheets) {
        auto css = read_file(path);
        if (!css) return std::unexpected(css.error());
        auto rules = drag_region_rules(*css);
        if (rules.empty()) continue;
        ++result.sheets;
        result.rules += rules.size();
        found.emplace_back(key, std::move(rules));
    }

    auto text = read_file(script);
    if (!text) return std::unexpected(text.error());
    const std::size_t at = text->find(PLACEHOLDER);
    if (at == std::string::npos || text->find(PLACEHOLDER, at + 1) != std::string::npos) {
        return std::unexpected(script.string() + " must hold the placeholder " + std::string(PLACEHOLDER) +
                               " exactly once");
    }
    text->replace(at, PLACEHOLDER.size(), drag_regions_json(found));

    result.source =
        "// Generated from the pages' style sheets and the drag script when the program is built; do not "
        "edit.\n#include \"shell/drag_regions.hpp\"\n\nnamespace vorn::shell {\n\nnamespace {\n\n";
    result.source += byte_array("char", "kScript", *text);
    result.source += "\n}  // namespace\n\nconstinit const std::string_view DRAG_REGION_SCRIPT{kScript, " +
                     std::to_string(text->size()) + "};\n\n}  // namespace vorn::shell\n";
    return result;
}

}  // namespace vorn::tools
