// The drag regions read from style sheets at build time: what the scanner finds in small sheets, the form the
// drag script reads, and the regions of the pages' own sheets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "common.hpp"
#include "drag_regions.hpp"

namespace vorn::tools {

// Failures name the rule in words.
void PrintTo(const DragRegionRule& rule, std::ostream* out) {
    *out << "{" << rule.selector << (rule.drag ? " drag" : " no-drag")
         << (rule.important ? " !important" : "");
    for (const auto& m : rule.media) *out << " @media " << m;
    for (const auto& s : rule.supports) *out << " @supports " << s;
    *out << "}";
}

namespace {

namespace fs = std::filesystem;

DragRegionRule drag(std::string selector, std::vector<std::string> media = {},
                    std::vector<std::string> supports = {}) {
    return {std::move(selector), true, false, std::move(media), std::move(supports)};
}
DragRegionRule no_drag(std::string selector) {
    return {std::move(selector), false, false, {}, {}};
}
DragRegionRule important(DragRegionRule rule) {
    rule.important = true;
    return rule;
}

TEST(DragRegions, ScannerFindsTheRulesThatSetTheRegion) {
    const struct {
        std::string css;
        std::vector<DragRegionRule> rules;
    } cases[] = {
        {".a { -webkit-app-region: drag; }", {drag(".a")}},
        {".a{app-region:no-drag}", {no_drag(".a")}},
        {".a { cursor: grab }", {}},
        {"/* .x { -webkit-app-region: drag } */ .b { color: red }", {}},
        {".b { color: red; /* -webkit-app-region: drag; */ }", {}},
        // Comments and blanks in selectors, lists, case, !important with blanks.
        {".c /* c */ >  .d,\n\t.e { -WEBKIT-APP-REGION : Drag ! IMPORTANT }",
         {important(drag(".c > .d, .e"))}},
        // Braces, colons and semicolons inside strings and url() are text.
        {"[data-x=\"{ a }\"] { -webkit-app-region: no-drag }", {no_drag("[data-x=\"{ a }\"]")}},
        {".f { content: \"; -webkit-app-region: drag; }\"; }", {}},
        {".f { content: '\\'; -webkit-app-region: drag'; }", {}},
        {".s { background: url(a;b}.png); -webkit-app-region: drag }", {drag(".s")}},
        // The last declaration of a block counts, unless only an earlier one is important.
        {".g { -webkit-app-region: drag; -webkit-app-region: no-drag }", {no_drag(".g")}},
        {".h { -webkit-app-region: drag !important; -webkit-app-region: no-drag }", {important(drag(".h"))}},
        {".i { -webkit-app-region: drag; -webkit-app-region: none }", {drag(".i")}},
        {".i { -webkit-app-region: dragging }", {}},
        // Conditions nest; other block at-rules and statements are skipped.
        {"@media (max-width: 600px) { @supports (display: grid) { .j { -webkit-app-region: drag } } }",
         {drag(".j", {"(max-width: 600px)"}, {"(display: grid)"})}},
        {"@layer base { .t { -webkit-app-region: drag } }", {drag(".t")}},
        {"@keyframes k { from { -webkit-app-region: drag } } @container (min-width: 1px) { .k { "
         "-webkit-app-region: drag } }",
         {}},
        {"@import url(\"x.css\"); @font-face { font-family: x } .l { -webkit-app-region: drag }",
         {drag(".l")}},
        // Nested rules resolve against their parent; the parent's own entry comes first.
        {".m { .n, & > .o { -webkit-app-region: no-drag } -webkit-app-region: drag; }",
         {drag(".m"), no_drag(":is(.m) .n, :is(.m) > .o")}},
        {".p { @media print { -webkit-app-region: drag } }", {drag(".p", {"print"})}},
        // What the page could never match is left out; an unclosed sheet ends at its end.
        {"a;b { -webkit-app-region: drag } .q { -webkit-app-region: drag }", {drag(".q")}},
        {", .u { -webkit-app-region: drag }", {}},
        {"} .v { -webkit-app-region: drag", {drag(".v")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(drag_region_rules(c.css), c.rules);
    }
}

TEST(DragRegions, ScriptGetsEachSheetsRulesUnderItsKey) {
    EXPECT_EQ(drag_regions_json({{"/sub/a.css", {drag(".a", {"print"}), important(no_drag(".b \"x\""))}}}),
              R"([{"sheet":"/sub/a.css","selector":".a","drag":true,"important":false,"media":["print"],)"
              R"("supports":[]},{"sheet":"/sub/a.css","selector":".b \"x\"","drag":false,"important":true,)"
              R"("media":[],"supports":[]}])");

    const fs::path dir = fs::temp_directory_path() / ("vorn-drag-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pages/sub");
    std::ofstream(dir / "pages/sub/a.css")
        << ".a { -webkit-app-region: drag } .b { -webkit-app-region: no-drag }";
    std::ofstream(dir / "pages/plain.css") << ".c { color: red }";
    std::ofstream(dir / "pages/index.html") << "<style>.d { -webkit-app-region: drag }</style>";
    std::ofstream(dir / "script.js") << "run(/*DRAG_REGIONS*/[]);";
    std::ofstream(dir / "twice.js") << "/*DRAG_REGIONS*/[] /*DRAG_REGIONS*/[]";
    const auto made = generate_drag_region_script(dir / "pages", dir / "script.js");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->sheets, 1u);
    EXPECT_EQ(made->rules, 2u);
    const auto twice = generate_drag_region_script(dir / "pages", dir / "twice.js");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().find("exactly once"), std::string::npos) << twice.error();
    fs::remove_all(dir);
}

// The dialog and the notifications window drag by their title strips, except the control at the strip's end.
TEST(DragRegions, ThePagesSheetsDeclareTheirStrips) {
    const fs::path pages = fs::path(VORN_SOURCE_DIR) / "src";
    const auto dialog = read_file(pages / "styles.css");
    ASSERT_TRUE(dialog) << dialog.error();
    EXPECT_EQ(drag_region_rules(*dialog), (std::vector{drag(".dialog-titlebar"), no_drag(".dialog-close")}));
    const auto list = read_file(pages / "notifications.css");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(drag_region_rules(*list),
              (std::vector{drag(".notifications-titlebar"), no_drag(".notifications-count")}));
}

}  // namespace
}  // namespace vorn::tools
