// The drag regions the pages declare in their style sheets (`-webkit-app-region: drag` / `no-drag`), which
// the web view itself ignores: read at build time and handed to the shell's drag script.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::tools {

// One style rule that sets the region: its selector list as the page would match it (comments out, blanks
// collapsed, nesting resolved), and the @media / @supports conditions it stands under, outermost first.
struct DragRegionRule {
    std::string selector;
    bool drag = true;  // false: no-drag
    bool important = false;
    std::vector<std::string> media;
    std::vector<std::string> supports;

    bool operator==(const DragRegionRule&) const = default;
};

// The rules of one style sheet that set the region, in source order. Within one block the last declaration
// of the region with a known value counts. Rules inside other at-rules (@keyframes, @font-face, @container,
// …) and @import are left out.
std::vector<DragRegionRule> drag_region_rules(std::string_view css);

struct DragRegionScript {
    std::string source;  // the generated C++ file
    std::size_t sheets = 0;
    std::size_t rules = 0;
};

// The drag script with the rules of every .css file of the pages folder put in place of its placeholder
// `/*DRAG_REGIONS*/[]`, as the C++ constant DRAG_REGION_SCRIPT.
std::expected<DragRegionScript, std::string> generate_drag_region_script(
    const std::filesystem::path& pages_dir, const std::filesystem::path& script);

// The rules as the script reads them: [{"sheet":"/styles.css","selector":…,"drag":…,"important":…,
// "media":[…],"supports":[…]}, …].
std::string drag_regions_json(const std::vector<std::pair<std::string, std::vector<DragRegionRule>>>& sheets);

}  // namespace vorn::tools
