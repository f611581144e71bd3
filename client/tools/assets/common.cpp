/*
 * Shared helpers for the asset generators. They read and write whole files in binary, with
 * write_file reading the old file first so that unchanged output is left alone. They turn text
 * into a CSP sha256 source through OpenSSL and normalise line ends. They also render bytes as C++
 * source, either as a constexpr hex array or as an escaped string literal.
 */
#include "common.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <sstream>

namespace vorn::tools {

// Copies the whole file through the stream buffer. A file that cannot be opened, or a stream that
// goes bad while copying, gives the same "cannot read" error. An empty file gives an empty string.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::unexpected("cannot read " + path.string());
    return bytes.str();
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text) {
    // Leave an unchanged file alone so that what depends on it is not rebuilt.
    if (auto old = read_file(path); old && *old == text) return {};
    // A read error on the old file only means it gets rewritten. Missing parent folders are
    // created first, and this overload throws on failure instead of returning an error.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return std::unexpected("cannot write " + path.string());
    return {};
}

std::string csp_sha256(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // SHA-256 fills 32 of the buffer's bytes. Base64 turns them into 44 characters plus the
    // terminating NUL that EVP_EncodeBlock writes, which fits in the 64-byte buffer. The returned
    // count excludes the NUL.
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<unsigned char, 64> b64{};
    const int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64.data()), static_cast<std::size_t>(n)) +
           "'";
}

std::string crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR is dropped only when an LF follows it, so a lone CR stays. For example, "a\r\r\n"
        // becomes "a\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string byte_array(std::string_view type, std::string_view name, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "constexpr " + std::string(type) + " " + std::string(name) + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A line break and indent come before every 24th byte, and each byte is written as "
        // 0xNN," with two lowercase hex digits.
        if (i % 24 == 0) out += "\n   ";
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += " 0x";
        out += hex[b >> 4];
        out += hex[b & 15];
        out += ',';
    }
    // With no bytes the braces would be empty, and C++ forbids a zero-length array, so a single 0
    // element is written instead.
    if (bytes.empty()) out += "0";
    out += "\n};\n";
    return out;
}

std::string string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7f) {
            static constexpr char oct[] = "01234567";
            out += '\\';
            out += oct[(b >> 6) & 7];
            out += oct[(b >> 3) & 7];
            out += oct[b & 7];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace vorn::tools
