// The embedded pages and the page server that answers every request of the application origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::shell {

struct PageResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type, Content-Security-Policy, …
    std::string body;
};

// One embedded file: its key ("/index.html"), its bytes as one brotli stream and the size they expand to.
struct PageAsset {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
    std::size_t size = 0;
};

enum class HashKind : std::uint8_t { Script, Style };

// A CSP source for one script or style: "'sha256-<base64>'".
struct ScriptHash {
    HashKind kind = HashKind::Script;
    std::string_view text;
};

// The hashes of one page's inline scripts, in document order.
struct PageScriptHashes {
    std::string_view path;
    std::span<const ScriptHash> hashes;
};

// The three constant tables the build generates. `files` and `page_hashes` are sorted by path (byte order),
// which is what the look-ups rely on.
struct PageAssetSet {
    std::span<const PageAsset> files;
    std::span<const ScriptHash> global_hashes;
    std::span<const PageScriptHashes> page_hashes;

    // The file's bytes after decompression; nothing when the key is unknown or its stream does not decode.
    std::optional<std::string> lookup(std::string_view key) const;
    // GLOBAL_SCRIPT_HASHES followed by the page's own entries (none when it has no entry).
    std::vector<ScriptHash> hashes_for(std::string_view key) const;
};

// Generated at build time from the pages folder (see client/tools/assets).
extern const std::span<const PageAsset> PAGE_ASSETS;
extern const std::span<const ScriptHash> GLOBAL_SCRIPT_HASHES;
extern const std::span<const PageScriptHashes> PAGE_SCRIPT_HASHES;

// The three tables above put together.
PageAssetSet embedded_page_assets();

// Answers one request: `url` is the full request address (for example
// "vorn://localhost/index.html?question=…"), `origin` the application origin ("vorn://localhost").
PageResponse serve_request(const PageAssetSet& assets, std::string_view policy, std::string_view url,
                           std::string_view origin);

}  // namespace vorn::shell
