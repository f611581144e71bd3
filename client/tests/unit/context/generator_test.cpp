// The build-time generators on small fixtures: inline scripts found in pages, hashes of CR LF files, the
// renderer check, and permission data that does not resolve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "common.hpp"
#include "pages.hpp"
#include "permissions.hpp"

namespace vorn::tools {
namespace {

namespace fs = std::filesystem;

// Each instance makes its own folder under the system temp directory, named from the process id
// and a counter, and removes it on destruction, so cases and concurrent test runs never share
// files.
class TempDir {
  public:
    TempDir()
        : path_(fs::temp_directory_path() /
                ("vorn-gen-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        // Clears anything left at the same path by an earlier process that had the same id, so the
        // generators see only what this test writes.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // Creates the parent folders first, so a name such as "pages/sub/x.js" works. Binary mode
    // keeps "\r\n" exactly as given, which the line-end test depends on.
    void write(const std::string& name, const std::string& text) const {
        fs::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

  private:
    // Shared by all instances and bumped once per construction, so two TempDirs alive in one test
    // get different paths.
    static inline int counter_ = 0;
    fs::path path_;
};

// Collects every quoted CSP hash in the generated source, in order of appearance. A 32-byte digest
// is 44 base64 characters: 43 from the set, then one "=".
std::vector<std::string> hashes_in(const std::string& source) {
    std::vector<std::string> out;
    const std::regex hash("'sha256-[A-Za-z0-9+/]{43}='");
    for (std::sregex_iterator it(source.begin(), source.end(), hash), end; it != end; ++it)
        out.push_back(it->str());
    return out;
}

// Together the cases show the rules. A src attribute in any case drops the script, but srcdoc does
// not. A ">" inside a quoted attribute value does not end the tag. Empty bodies and commented-out
// scripts are skipped, and an unclosed script runs to the end of the page.
TEST(Generator, FindsTheInlineScriptsOfAPage) {
    const struct {
        std::string html;
        std::vector<std::string> scripts;
    } cases[] = {
        {"<script>a</script>", {"a"}},
        {"<SCRIPT type=\"module\">b</SCRIPT >", {"b"}},
        {"<script nonce=\"__SCRIPT_NONCE__\">e</script>\n<script>\nf\n</script>", {"e", "\nf\n"}},
        {"<script src=\"x.js\"></script>", {}},
        {"<script data-x=\">\" src='y'>z</script>", {}},
        {"<script SRC=y>z</script>", {}},
        {"<script srcdoc=\"x\">g</script>", {"g"}},
        {"<script></script>", {}},
        {"<!-- <script>c</script> --><p>", {}},
        {"<scripts>d</scripts>", {}},
        {"<script>\"</scr\" + \"ipt>\"</script>", {"\"</scr\" + \"ipt>\""}},
        {"<script>unterminated", {"unterminated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto found = inline_scripts(c.html);
        // The result is copied into strings so it compares with the expected list whatever element
        // type inline_scripts returns.
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.scripts);
    }
}

TEST(Generator, HashesLineEndsTheWayTheWebViewSeesThem) {
    TempDir dir;
    // The page's CR LF ends become LF before hashing, so its inline script is hashed as
    // "\nrun();\n".
    dir.write("pages/index.html", "<p>\r\n<script>\r\nrun();\r\n</script>\r\n");
    dir.write("pages/crlf.js", "let a = 1;\r\nlet b = 2;\r\n");
    dir.write("pages/lf.js", "let a = 1;\nlet b = 2;\n");
    dir.write("renderer.js", "renderer();\n");
    dir.write("sanitiser.js", "clean();\n");
    // Five files: the two page scripts, index.html and the two packaged scripts mapped from
    // outside the pages folder.
    const auto table =
        generate_page_table(dir.path() / "pages", {{"/marked.umd.min.js", dir.path() / "renderer.js"},
                                                   {"/purify.min.js", dir.path() / "sanitiser.js"}});
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(table->files, 5u);
    // Global hashes in key order (/crlf.js, /lf.js, /marked.umd.min.js, /purify.min.js), then the page's
    // inline script.
    const auto hashes = hashes_in(table->source);
    ASSERT_EQ(hashes.size(), 5u);
    EXPECT_EQ(hashes[0], csp_sha256("let a = 1;\nlet b = 2;\n"));
    // crlf.js is hashed after CR LF becomes LF, so its hash equals that of lf.js even though its
    // stored bytes differ.
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[2], csp_sha256("renderer();\n"));
    EXPECT_EQ(hashes[3], csp_sha256("clean();\n"));
    EXPECT_EQ(hashes[4], csp_sha256("\nrun();\n"));
    // The page is stored with LF line ends (30 bytes), the scripts as they are (24, 22, 12 and 9).
    EXPECT_EQ(table->raw_bytes, 30u + 24u + 22u + 12u + 9u);
}

// The checks run in a set order. The missing packaged script is reported even though index.html is
// also absent. The page's own copy of a packaged name is refused while index.html is still
// missing, so that check precedes the index.html one.
TEST(Generator, RefusesToBuildWithoutPackagedScriptOrDialogPage) {
    TempDir dir;
    dir.write("pages/notifications.html", "<p>");
    dir.write("renderer.js", "r");
    auto table = generate_page_table(
        dir.path() / "pages",
        {{"/marked.umd.min.js", dir.path() / "renderer.js"}, {"/purify.min.js", dir.path() / "missing.js"}});
    ASSERT_FALSE(table);
    EXPECT_NE(table.error().find("missing.js (served as /purify.min.js) is missing: run scripts/setup"),
              std::string::npos)
        << table.error();

    table = generate_page_table(dir.path() / "pages", {{"/marked.umd.min.js", dir.path() / "renderer.js"}});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), "the pages folder holds no index.html");

    dir.write("pages/marked.umd.min.js", "own copy");
    table = generate_page_table(dir.path() / "pages", {{"/marked.umd.min.js", dir.path() / "renderer.js"}});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), "the pages folder must not hold its own marked.umd.min.js");
}

// The manifest allows close and set_focus. Each case writes it beside a capability file in a fresh
// folder.
TEST(Generator, PermissionDataMustResolve) {
    const std::string manifest =
        R"({"name": "core:window", "commands": ["close", "set_focus"], "default": []})";
    const struct {
        std::string capability;
        std::string error;  // empty: resolves
    } cases[] = {
        {R"({"windows": ["*"], "local": true, "permissions": ["core:window:allow-set-focus"]})", ""},
        {R"({"windows": ["*"], "local": true, "permissions": ["core:window:allow-hide"]})",
         "unknown permission core:window:allow-hide"},
        {R"({"windows": ["*"], "local": true, "permissions": ["core:tray:default"]})",
         "unknown permission manifest in core:tray:default"},
        {R"({"windows": ["*"], "permissions": []})", "malformed permission data"},
        {R"({"windows": ["*"], "local": true, "permissions": ["core:window:deny-close"]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability);
        TempDir dir;
        dir.write("manifests/core-window.json", manifest);
        dir.write("capability.json", c.capability);
        const auto table = generate_permission_table(dir.path());
        if (c.error.empty()) {
            ASSERT_TRUE(table) << table.error();
            // An allow entry resolves to one command. The deny-close case resolves but adds no
            // allowed command, so the count is 0.
            EXPECT_EQ(table->commands, c.capability.find("deny") == std::string::npos ? 1u : 0u);
        } else {
            ASSERT_FALSE(table);
            // A prefix match, because the message may go on with more detail after the stated
            // text.
            EXPECT_TRUE(table.error().starts_with(c.error)) << table.error();
        }
    }
}

}  // namespace
}  // namespace vorn::tools
