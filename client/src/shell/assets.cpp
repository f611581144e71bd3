/*
 * Answers the web view's requests from a set of brotli-compressed embedded assets. serve_request
 * turns a URL under the origin into up to four candidate keys, and lookup decompresses the first
 * one it finds. An HTML page under a non-empty policy goes through process_page, which fills each
 * nonce placeholder with a fresh random nonce and adds those nonces and the page's hashes to
 * script-src and style-src in the Content-Security-Policy it returns. files and page_hashes are
 * searched by binary search, so each must be sorted by path. Failures become 500 plain-text
 * responses.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <expected>

#include "model/hex.hpp"
#include "model/utf8.hpp"
#include "platform/random.hpp"

namespace vorn::shell {

namespace {

constexpr std::string_view kScriptNoncePlaceholder = "__SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__STYLE_NONCE__";

template <typename Entry>
const Entry* find_by_path(std::span<const Entry> table, std::string_view path) {
    // lower_bound gives the first entry not below `path`, so an exact match is found only when the
    // table is sorted ascending by path.
    const auto it = std::lower_bound(table.begin(), table.end(), path,
                                     [](const Entry& e, std::string_view p) { return e.path < p; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

// Escapes that do not decode stay as they are; the bytes are then read as UTF-8 with U+FFFD for faults.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be present and valid: "%2F" becomes '/' (2 * 16 + 15 = 47), which
        // asset_key then treats as a separator, while a trailing "%4" is kept as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit_value(text[i + 1]);
            const int lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return vorn::utf8_lossy(out);
}

// The request's path relative to the origin, before decoding: "" for an address of another origin.
std::string_view raw_path(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return {};
    std::string_view rest = url.substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return {};
    return rest.substr(0, rest.find_first_of("?#"));
}

// "/" followed by the folder names of `path` joined by "/"; "\" separates too, empty and "." names drop out.
std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        // A separator that is not found (npos) is clamped to the end, so the last name is taken;
        // the loop then stops because start passes the size. "a\\.\\b//c" gives "/a/b/c".
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") {
            key.push_back('/');
            key.append(name);
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string_view content_type(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    for (const auto& [ext, type] : types) {
        // Types are matched by the key's ending, in table order; a key that matches none is sent
        // as application/octet-stream.
        if (key.ends_with(ext)) return type;
    }
    return "application/octet-stream";
}

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // A string that is all white space trims to empty.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A later directive of the same name replaces an earlier one; the order of directives carries no meaning.
Directives parse_policy(std::string_view policy) {
    Directives directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        // Directives are split at ';' and trimmed, and empty parts are skipped. The words within a
        // directive are split at single spaces, and the first word is its name.
        const std::string_view part = trim(policy.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        std::vector<std::string> words;
        std::size_t w = 0;
        while (w <= part.size()) {
            const std::size_t e = std::min(part.find(' ', w), part.size());
            words.emplace_back(part.substr(w, e - w));
            w = e + 1;
        }
        std::string name = std::move(words.front());
        words.erase(words.begin());
        const auto same = std::find_if(directives.begin(), directives.end(),
                                       [&](const auto& d) { return d.first == name; });
        // A repeated name keeps the position of its first occurrence but takes the later sources:
        // "script-src a; script-src b" gives script-src with only b.
        if (same != directives.end()) {
            same->second = std::move(words);
        } else {
            directives.emplace_back(std::move(name), std::move(words));
        }
    }
    return directives;
}

std::string write_policy(const Directives& directives) {
    std::string out;
    for (const auto& [name, sources] : directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& source : sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

std::expected<std::string, std::string> fresh_nonce() {
    std::array<std::uint8_t, 8> bytes{};
    if (!vorn::platform::secure_random(bytes)) return std::unexpected("the secure random source failed");
    // Eight random bytes are read as one 64-bit number and written in decimal, which takes at most
    // 20 digits, so 24 characters are enough.
    const auto value = std::bit_cast<std::uint64_t>(bytes);
    std::array<char, 24> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), end);
}

// Replaces every `placeholder` in `page`, left to right, with a nonce of its own; gives the nonces made.
std::expected<std::vector<std::string>, std::string> fill_nonces(std::string& page,
                                                                 std::string_view placeholder) {
    std::vector<std::string> nonces;
    std::size_t at = 0;
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        auto nonce = fresh_nonce();
        if (!nonce) return std::unexpected(nonce.error());
        page.replace(at, placeholder.size(), *nonce);
        // The search resumes after the inserted nonce. Each placeholder gets its own nonce, and a
        // failing random source stops the fill with an error.
        at += nonce->size();
        nonces.push_back(std::move(*nonce));
    }
    return nonces;
}

// Nonces first, then hashes, after "'self'": once a directive lists either, the web view ignores
// 'unsafe-inline' and only listed inline code runs.
void extend_directive(Directives& directives, std::string_view name, const std::vector<std::string>& nonces,
                      const std::vector<std::string_view>& hashes) {
    // With nothing to add the directive stays as it is, and no 'self' is added.
    if (nonces.empty() && hashes.empty()) return;
    auto it =
        std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.first == name; });
    if (it == directives.end()) {
        directives.emplace_back(std::string(name), std::vector<std::string>{});
        it = std::prev(directives.end());
    }
    auto& sources = it->second;
    // 'self' is added once, only when the directive does not list it yet; a directive the policy
    // lacks is created at the end, holding 'self' and the additions.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
    for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
    for (const auto hash : hashes) sources.emplace_back(hash);
}

struct ProcessedPage {
    std::string body;
    std::string policy;
};

std::expected<ProcessedPage, std::string> process_page(const PageAssetSet& assets, std::string_view key,
                                                       const std::string& bytes, std::string_view policy) {
    // The page bytes are read as UTF-8 before the placeholders are replaced, with U+FFFD in place
    // of invalid sequences.
    ProcessedPage page{vorn::utf8_lossy(bytes), {}};
    Directives directives = parse_policy(policy);

    std::vector<std::string_view> script_hashes;
    std::vector<std::string_view> style_hashes;
    // Hashes of kind Script go to script-src; every other kind goes to style-src.
    for (const auto& hash : assets.hashes_for(key)) {
        (hash.kind == HashKind::Script ? script_hashes : style_hashes).push_back(hash.text);
    }

    const auto script_nonces = fill_nonces(page.body, kScriptNoncePlaceholder);
    if (!script_nonces) return std::unexpected(script_nonces.error());
    extend_directive(directives, "script-src", *script_nonces, script_hashes);

    const auto style_nonces = fill_nonces(page.body, kStyleNoncePlaceholder);
    if (!style_nonces) return std::unexpected(style_nonces.error());
    extend_directive(directives, "style-src", *style_nonces, style_hashes);

    page.policy = write_policy(directives);
    return page;
}

// Every failure is a 500 with a plain-text body and the same Access-Control-Allow-Origin header as
// a success.
PageResponse error_response(std::string_view origin, std::string text) {
    return PageResponse{
        500,
        {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}},
        std::move(text)};
}

}  // namespace

std::optional<std::string> PageAssetSet::lookup(std::string_view key) const {
    const PageAsset* asset = find_by_path(files, key);
    if (asset == nullptr) return std::nullopt;
    // The buffer is sized to the recorded decompressed size, and any other outcome counts as a
    // failed lookup: a decoder error, or a result shorter than that size.
    std::string out(asset->size, '\0');
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::nullopt;
    return out;
}

std::vector<ScriptHash> PageAssetSet::hashes_for(std::string_view key) const {
    // The global hashes come first, then those listed for this page when the page has an entry.
    std::vector<ScriptHash> hashes(global_hashes.begin(), global_hashes.end());
    if (const auto* page = find_by_path(page_hashes, key)) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

PageAssetSet embedded_page_assets() {
    return PageAssetSet{PAGE_ASSETS, GLOBAL_SCRIPT_HASHES, PAGE_SCRIPT_HASHES};
}

PageResponse serve_request(const PageAssetSet& assets, std::string_view policy, std::string_view url,
                           std::string_view origin) {
    // A URL of another origin gives an empty path and so is served the index page.
    std::string_view raw = raw_path(url, origin);
    // One trailing slash is dropped, so "/docs/" is looked up as "/docs".
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        // Only the first leading slash is removed; asset_key drops any empty names that are left.
        path.erase(0, 1);
    }

    // The candidate keys are tried in order, e.g. "docs" gives "/docs", "/docs.html",
    // "/docs/index.html" and then "/index.html". Any path that none of the first three finds is
    // served the root index page when it exists.
    const std::array<std::string, 4> keys{asset_key(path), asset_key(path + ".html"),
                                          asset_key(path + "/index.html"), asset_key("index.html")};
    for (const auto& key : keys) {
        auto bytes = assets.lookup(key);
        if (!bytes) continue;

        PageResponse response;
        response.headers.emplace_back("Content-Type", content_type(key));
        // Pages are processed only under a configured policy.
        if (key.ends_with(".html") && !policy.empty()) {
            auto page = process_page(assets, key, *bytes, policy);
            if (!page) return error_response(origin, page.error());
            response.headers.emplace_back("Content-Security-Policy", std::move(page->policy));
            response.body = std::move(page->body);
        } else {
            response.body = std::move(*bytes);
        }
        response.headers.emplace_back("Access-Control-Allow-Origin", origin);
        return response;
    }
    // Reached only when not even "/index.html" is in the set, and the message names the decoded
    // path.
    return error_response(origin, "asset not found: " + path);
}

}  // namespace vorn::shell
