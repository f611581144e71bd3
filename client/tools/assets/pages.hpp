// The page asset table: every file of the pages folder plus the scripts taken from npm packages (the Markdown
// renderer, the HTML sanitiser), brotli-compressed, with the script hashes the page security policy lists.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::tools {

// The texts of a page's inline script elements (those that hold text and load no file), in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

struct PageTable {
    std::string source;  // the generated C++ file
    std::size_t files = 0;
    std::size_t raw_bytes = 0;     // the stored files before compression
    std::size_t packed_bytes = 0;  // the brotli streams
};

// A file from outside the pages folder, served under `key` ("/marked.umd.min.js").
struct PackagedScript {
    std::string key;
    std::filesystem::path file;
};

std::expected<PageTable, std::string> generate_page_table(const std::filesystem::path& pages_dir,
                                                          const std::vector<PackagedScript>& packaged);

}  // namespace vorn::tools
