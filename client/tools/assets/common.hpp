// Helpers shared by the generators: files, C++ source output, hashes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::tools {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text);

// "'sha256-<base64 of the digest>'", the form a CSP source takes.
std::string csp_sha256(std::string_view text);

// Every CR LF pair written as LF.
std::string crlf_to_lf(std::string_view text);

// `name` as a constexpr byte array definition of type `type` ("std::uint8_t" or "char").
std::string byte_array(std::string_view type, std::string_view name, std::string_view bytes);

// `text` as a C++ string literal (with escapes).
std::string string_literal(std::string_view text);

}  // namespace vorn::tools
