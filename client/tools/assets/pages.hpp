// The page asset table: every file of the pages folder plus the Markdown renderer, brotli-compressed, with
// the script hashes the page security policy lists.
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

std::expected<PageTable, std::string> generate_page_table(const std::filesystem::path& pages_dir,
                                                          const std::filesystem::path& renderer);

}  // namespace vorn::tools
