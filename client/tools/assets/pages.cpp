#include "pages.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "common.hpp"

namespace vorn::tools {

namespace {

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    }
    return true;
}

std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view needle) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (starts_with_nocase(text, i, needle)) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads the attributes of a start tag from `at` (just after its name) up to its ">"; gives the position after
// the ">" and whether an attribute named "src" is present.
std::pair<std::size_t, bool> read_start_tag(std::string_view html, std::size_t at) {
    bool has_src = false;
    std::size_t i = at;
    while (i < html.size() && html[i] != '>') {
        if (is_space(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
            ++i;
        const std::string_view name = html.substr(name_start, i - name_start);
        if (name.size() == 3 && starts_with_nocase(name, 0, "src")) has_src = true;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_space(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i];
                const std::size_t close = html.find(quote, i + 1);
                i = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
            }
        }
    }
    return {std::min(i + 1, html.size()), has_src};
}

// HTML pages are stored with LF line ends, as a parser reads them.
std::string normalize_page(std::string_view html) {
    std::string out = crlf_to_lf(html);
    std::replace(out.begin(), out.end(), '\r', '\n');
    return out;
}

std::expected<std::string, std::string> compress(std::string_view bytes, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    const auto ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                                          text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) return std::unexpected(std::string("brotli compression failed"));
    out.resize(size);
    return out;
}

bool is_text(std::string_view key) {
    for (const auto ext : {".html", ".js", ".css", ".json", ".svg", ".txt", ".md"}) {
        if (key.ends_with(ext)) return true;
    }
    return false;
}

std::string hash_array(std::string_view name, const std::vector<std::string>& hashes) {
    std::string out = "constexpr ScriptHash " + std::string(name) + "[] = {\n";
    for (const auto& h : hashes) out += "    {HashKind::Script, " + string_literal(h) + "},\n";
    return out + "};\n";
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.substr(pos).starts_with("<!--")) {
            const std::size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        const std::size_t after_name = pos + 7;
        if (!starts_with_nocase(html, pos, "<script") || after_name >= html.size() ||
            !(is_space(html[after_name]) || html[after_name] == '>' || html[after_name] == '/')) {
            ++pos;
            continue;
        }
        const auto [content_start, has_src] = read_start_tag(html, after_name);
        const std::size_t content_end = find_nocase(html, content_start, "</script");
        const std::size_t end = content_end == std::string_view::npos ? html.size() : content_end;
        if (!has_src && end > content_start)
            scripts.push_back(html.substr(content_start, end - content_start));
        pos = end;
    }
    return scripts;
}

std::expected<PageTable, std::string> generate_page_table(const std::filesystem::path& pages_dir,
                                                          const std::vector<PackagedScript>& packaged) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& script : packaged) {
        if (!fs::exists(script.file, ec)) {
            return std::unexpected(script.file.string() + " (served as " + script.key +
                                   ") is missing: run scripts/setup (it installs the npm packages)");
        }
    }
    if (!fs::is_directory(pages_dir, ec)) return std::unexpected("no pages folder at " + pages_dir.string());

    std::map<std::string, fs::path> sources;  // asset key -> file, in byte order of the key
    for (auto it = fs::recursive_directory_iterator(pages_dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        sources["/" + fs::relative(it->path(), pages_dir).generic_string()] = it->path();
    }
    if (ec) return std::unexpected("cannot list " + pages_dir.string() + ": " + ec.message());
    for (const auto& script : packaged) {
        if (!sources.emplace(script.key, script.file).second) {
            return std::unexpected("the pages folder must not hold its own " + script.key.substr(1));
        }
    }
    if (!sources.contains("/index.html")) return std::unexpected("the pages folder holds no index.html");

    PageTable table;
    std::string arrays;
    std::string entries;
    std::vector<std::string> global_hashes;  // .js keys in byte order, as the map is sorted
    std::string page_arrays;
    std::string page_entries;
    std::size_t index = 0;
    for (const auto& [key, path] : sources) {
        auto bytes = read_file(path);
        if (!bytes) return std::unexpected(bytes.error());
        std::string stored = key.ends_with(".html") ? normalize_page(*bytes) : std::move(*bytes);
        if (key.ends_with(".js")) global_hashes.push_back(csp_sha256(crlf_to_lf(stored)));
        if (key.ends_with(".html")) {
            std::vector<std::string> hashes;
            for (const auto script : inline_scripts(stored)) hashes.push_back(csp_sha256(script));
            if (!hashes.empty()) {
                const std::string name = "kPage" + std::to_string(index);
                page_arrays += hash_array(name, hashes);
                page_entries += "    {" + string_literal(key) + ", " + name + "},\n";
            }
        }
        auto packed = compress(stored, is_text(key));
        if (!packed) return std::unexpected(packed.error() + " for " + key);
        const std::string name = "kFile" + std::to_string(index);
        arrays += byte_array("std::uint8_t", name, *packed);
        entries +=
            "    {" + string_literal(key) + ", " + name + ", " + std::to_string(stored.size()) + "},\n";
        table.raw_bytes += stored.size();
        table.packed_bytes += packed->size();
        ++table.files;
        ++index;
    }

    std::string& out = table.source;
    out =
        "// Generated from the pages folder when the program is built; do not edit.\n"
        "#include \"shell/assets.hpp\"\n\nnamespace vorn::shell {\n\nnamespace {\n\n";
    out += arrays;
    out += "\nconstexpr PageAsset kFiles[] = {\n" + entries + "};\n\n";
    out += global_hashes.empty() ? "" : hash_array("kGlobalHashes", global_hashes);
    out += page_arrays;
    out += page_entries.empty() ? ""
                                : "\nconstexpr PageScriptHashes kPageHashes[] = {\n" + page_entries + "};\n";
    out += "\n}  // namespace\n\n";
    out += "constinit const std::span<const PageAsset> PAGE_ASSETS{kFiles};\n";
    out += std::string("constinit const std::span<const ScriptHash> GLOBAL_SCRIPT_HASHES{") +
           (global_hashes.empty() ? "" : "kGlobalHashes") + "};\n";
    out += std::string("constinit const std::span<const PageScriptHashes> PAGE_SCRIPT_HASHES{") +
           (page_entries.empty() ? "" : "kPageHashes") + "};\n";
    out += "\n}  // namespace vorn::shell\n";
    return table;
}

}  // namespace vorn::tools
