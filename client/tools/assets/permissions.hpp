// Resolves the application's capability against the plugins' permission manifests into the allowed-command
// table, and writes both as constant data.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::tools {

struct PermissionTable {
    std::string source;  // the generated C++ file
    std::size_t commands = 0;
    std::size_t grants = 0;
};

// `dir` holds the capability ("capability.json") and the manifests ("manifests/*.json").
std::expected<PermissionTable, std::string> generate_permission_table(const std::filesystem::path& dir);

}  // namespace vorn::tools
