// The page server: which file a request gets, nonces, the policy header, and the embedded tables themselves.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "fixture_assets.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace vorn::shell {
namespace {

// Passed to serve_request, and expected back as the Access-Control-Allow-Origin value.
constexpr std::string_view kOrigin = "vorn://localhost";
// A policy with no nonces or hashes, so every nonce and hash in a served header was added by the
// server.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' https://ntfy.sh https://*";

// Returns "<absent>" for a missing header, so tests can assert absence with EXPECT_EQ.
std::string header(const PageResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return "<absent>";
}

// Empty pieces are kept: splitting "a;;b" on ";" gives "a", "", "b". When find returns npos,
// substr takes the rest and the loop ends.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(sep, start);
        out.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        start = end + sep.size();
    }
}

// The policy header as directive -> sources (the order of directives carries no meaning).
std::map<std::string, std::vector<std::string>> directives(const PageResponse& r) {
    std::map<std::string, std::vector<std::string>> out;
    // Parts are split on "; " and sources on a single space. The policies parsed here use single
    // spaces, so no empty source words appear.
    for (const auto& part : split(header(r, "Content-Security-Policy"), "; ")) {
        auto words = split(part, " ");
        const std::string name = words.front();
        words.erase(words.begin());
        // Fails the test if the served header names a directive twice.
        EXPECT_FALSE(out.contains(name)) << name;
        out[name] = words;
    }
    return out;
}

std::vector<std::string> nonces_in(const std::vector<std::string>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) {
        // Drops the 7-character "'nonce-" prefix and the closing quote: "'nonce-42'" has size 10,
        // and substr(7, 2) gives "42".
        if (s.starts_with("'nonce-")) out.push_back(s.substr(7, s.size() - 8));
    }
    return out;
}

// The served body with each nonce put back as its placeholder: equal to the stored page it came from.
std::string with_placeholders(std::string body, const std::vector<std::string>& nonces) {
    for (const auto& n : nonces) {
        const auto at = body.find("nonce=\"" + n + "\"");
        // Skips the 7 characters of `nonce="` and replaces only the value, leaving the attribute
        // as stored.
        if (at != std::string::npos) body.replace(at + 7, n.size(), "__SCRIPT_NONCE__");
    }
    return body;
}

// Extensionless paths, trailing slashes, queries, fragments, percent-escapes, backslashes and "."
// segments all resolve. Unknown files, bad escapes, "..", other schemes and other hosts are served
// index.html, still with status 200.
TEST(PageServer, RequestsFindTheirFileInTheEmbeddedTable) {
    const PageAssetSet assets = embedded_page_assets();
    const struct {
        std::string url;
        std::string key;
        std::string type;
    } cases[] = {
        {"vorn://localhost", "/index.html", "text/html"},
        {"vorn://localhost/", "/index.html", "text/html"},
        {"vorn://localhost/index.html?question=%7B%22a%22%3A1%7D&encrypted=true", "/index.html", "text/html"},
        {"vorn://localhost/notifications", "/notifications.html", "text/html"},
        {"vorn://localhost/notifications/", "/notifications.html", "text/html"},
        {"vorn://localhost/notifications.html?notification=%7B%7D#top", "/notifications.html", "text/html"},
        {"vorn://localhost/test-harness#batch", "/test-harness.html", "text/html"},
        {"vorn://localhost/app.js", "/app.js", "text/javascript"},
        {"vorn://localhost/styles.css?v=2", "/styles.css", "text/css"},
        {"vorn://localhost/%6Eotifications.css", "/notifications.css", "text/css"},
        {"vorn://localhost/.\\.\\dialog.js", "/dialog.js", "text/javascript"},
        {"vorn://localhost//./marked.umd.min.js", "/marked.umd.min.js", "text/javascript"},
        {"vorn://localhost/missing.js", "/index.html", "text/html"},
        {"vorn://localhost/%ZZapp.js", "/index.html", "text/html"},
        {"vorn://localhost/../app.js", "/index.html", "text/html"},
        {"https://example.com/app.js", "/index.html", "text/html"},
        {"vorn://localhost.example/app.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const PageResponse r = serve_request(assets, kPolicy, c.url, kOrigin);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header(r, "Content-Type"), c.type);
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin);
        const auto stored = assets.lookup(c.key);
        ASSERT_TRUE(stored);
        // HTML bodies carry fresh nonces, so they equal the stored page only once the placeholders
        // are put back. Other types go out unchanged with no policy header.
        if (c.type == "text/html") {
            EXPECT_EQ(with_placeholders(r.body, nonces_in(directives(r)["script-src"])), *stored);
        } else {
            EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
            EXPECT_EQ(r.body, *stored);
        }
    }
}

TEST(PageServer, KeysFromNestedPathsBackslashesAndBadBytes) {
    // Both "/broken.js" and "/broken.js.html" fail to decode and "/broken.js/index.html" is
    // absent, so that request falls through every key to index.html.
    const Fixture fixture(Files{{"/index.html", "home"},
                                {"/sub/index.html", "sub home"},
                                {"/sub/deep.js", "deep"},
                                {"/\xEF\xBF\xBD.js", "replacement"},
                                {"/broken.js", "<corrupt>"},
                                {"/broken.js.html", "<corrupt>"},
                                {"/page.html", "page"}});
    const struct {
        std::string url;
        std::string body;
    } cases[] = {
        {"vorn://localhost/sub", "sub home"},         // third key: path + "/index.html"
        {"vorn://localhost/sub/", "sub home"},        // one trailing "/" dropped first
        {"vorn://localhost/sub\\deep.js", "deep"},    // backslash separates folders
        {"vorn://localhost/sub%5Cdeep.js", "deep"},   // also once decoded
        {"vorn://localhost/sub/./deep.js/", "deep"},  // "." names dropped
        {"vorn://localhost/%FF.js", "replacement"},   // bytes that are not UTF-8 become U+FFFD
        {"vorn://localhost/broken.js", "home"},       // streams that do not decode count as absent
        {"vorn://localhost/page", "page"},            // second key: path + ".html"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(serve_request(fixture.set(), kPolicy, c.url, kOrigin).body, c.body);
    }
}

TEST(PageServer, EveryPlaceholderGetsAFreshNonceListedInOrder) {
    // Two script placeholders, one style placeholder and a trailing byte that is not UTF-8, with
    // one global hash of each kind.
    const Fixture fixture(
        Files{{"/index.html",
               "<script nonce=\"__SCRIPT_NONCE__\"></script><script nonce=\"__SCRIPT_NONCE__\"></script>"
               "<style nonce=\"__STYLE_NONCE__\"></style>\xFF"}},
        {{HashKind::Script, "'sha256-AAAA'"}, {HashKind::Style, "'sha256-BBBB'"}});
    const PageResponse first =
        serve_request(fixture.set(), "default-src 'self'", "vorn://localhost/", kOrigin);
    auto d = directives(first);
    // Both directives were absent from the policy: each is created with 'self', its nonces, then its hashes.
    ASSERT_EQ(d["script-src"].size(), 4u);
    EXPECT_EQ(d["script-src"][0], "'self'");
    EXPECT_EQ(d["script-src"][3], "'sha256-AAAA'");
    EXPECT_EQ(d["style-src"].size(), 3u);
    EXPECT_EQ(d["style-src"][2], "'sha256-BBBB'");
    EXPECT_EQ(d["default-src"], std::vector<std::string>{"'self'"});

    const auto nonces = nonces_in(d["script-src"]);
    const auto style_nonce = nonces_in(d["style-src"]);
    ASSERT_EQ(nonces.size(), 2u);
    ASSERT_EQ(style_nonce.size(), 1u);
    EXPECT_NE(nonces[0], nonces[1]);
    // Nonces are plain decimal with no leading zeros and at most 20 digits, the width of an
    // unsigned 64-bit value.
    const std::regex decimal("0|[1-9][0-9]{0,19}");
    for (const auto& n : {nonces[0], nonces[1], style_nonce[0]})
        EXPECT_TRUE(std::regex_match(n, decimal)) << n;
    // Placeholders are filled in page order with the nonces in the order the header lists them,
    // and the 0xFF byte becomes the three bytes of U+FFFD.
    EXPECT_EQ(first.body, "<script nonce=\"" + nonces[0] + "\"></script><script nonce=\"" + nonces[1] +
                              "\"></script><style nonce=\"" + style_nonce[0] + "\"></style>\xEF\xBF\xBD");

    const PageResponse second =
        serve_request(fixture.set(), "default-src 'self'", "vorn://localhost/", kOrigin);
    const auto again = nonces_in(directives(second)["script-src"]);
    ASSERT_EQ(again.size(), 2u);
    // A second request for the same page gets new nonces.
    EXPECT_NE(again[0], nonces[0]);
}

TEST(PageServer, PolicyStaysAsConfiguredWithoutNoncesOrHashes) {
    // The body of "/a.html" is only the placeholder, so the served body is exactly the nonce,
    // which is checked against the header.
    const Fixture fixture(Files{{"/index.html", "<p>plain</p>"}, {"/a.html", "__SCRIPT_NONCE__"}});
    // The double space stays inside its directive. The empty part between ";;" is dropped, and the
    // second default-src replaces the first.
    const std::string policy = "script-src  'self'; default-src 'none';; default-src 'self'";
    const PageResponse plain = serve_request(fixture.set(), policy, "vorn://localhost/", kOrigin);
    // A later directive of the same name replaces the earlier one; empty parts are passed over.
    EXPECT_EQ(header(plain, "Content-Security-Policy"), "script-src  'self'; default-src 'self'");

    // "'self'" is not added twice when the directive already holds it.
    const PageResponse noncing =
        serve_request(fixture.set(), "script-src 'self'", "vorn://localhost/a", kOrigin);
    const auto d = directives(noncing);
    ASSERT_EQ(d.at("script-src").size(), 2u);
    EXPECT_EQ(d.at("script-src")[1], "'nonce-" + noncing.body + "'");

    // Without a policy the page goes out as stored, with no policy header.
    const PageResponse unprocessed = serve_request(fixture.set(), "", "vorn://localhost/a", kOrigin);
    EXPECT_EQ(unprocessed.body, "__SCRIPT_NONCE__");
    EXPECT_EQ(header(unprocessed, "Content-Security-Policy"), "<absent>");
}

TEST(PageServer, DialogAndNotificationsPagesCarryTheirPolicy) {
    const PageAssetSet assets = embedded_page_assets();
    std::vector<std::string> context_menu_hash;
    for (const auto* url : {"vorn://localhost/index.html?question=x", "vorn://localhost/notifications"}) {
        SCOPED_TRACE(url);
        const PageResponse r = serve_request(assets, kPolicy, url, kOrigin);
        auto d = directives(r);
        // Exactly the four configured directives, with nothing added beyond them.
        EXPECT_EQ(d.size(), 4u);
        EXPECT_EQ(d["default-src"], std::vector<std::string>{"'self'"});
        EXPECT_EQ(d["style-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
        EXPECT_EQ(d["connect-src"], (std::vector<std::string>{"'self'", "https://ntfy.sh", "https://*"}));
        const auto& script = d["script-src"];
        // 'self' and 'unsafe-inline' as configured, one nonce, a hash per script file, the page's own hash.
        ASSERT_EQ(GLOBAL_SCRIPT_HASHES.size(), 8u);
        // 12 = the 2 configured sources + 1 nonce + 8 global hashes + 1 hash of the page's inline
        // script at index 11.
        ASSERT_EQ(script.size(), 12u);
        EXPECT_EQ(script[0], "'self'");
        EXPECT_EQ(script[1], "'unsafe-inline'");
        EXPECT_EQ(nonces_in(script).size(), 1u);
        EXPECT_TRUE(script[2].starts_with("'nonce-"));
        for (std::size_t i = 0; i < GLOBAL_SCRIPT_HASHES.size(); ++i)
            EXPECT_EQ(script[3 + i], GLOBAL_SCRIPT_HASHES[i].text);
        context_menu_hash.push_back(script[11]);
    }
    // Both pages carry the same inline script, so they list the same page hash.
    EXPECT_EQ(context_menu_hash[0], context_menu_hash[1]);
}

// --- The embedded tables, checked against the pages folder with a hash computed here. ---

std::string sha256_source(std::string_view text) {
    // Computes the CSP hash with OpenSSL, apart from the generator. EVP_EncodeBlock writes 44
    // characters plus a NUL, which fits in 48 bytes, and returns 44.
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<unsigned char, 48> b64{};
    const int n = EVP_EncodeBlock(b64.data(), digest.data(), 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64.data()), static_cast<std::size_t>(n)) + "'";
}

std::string read_source(const std::string& key) {
    const std::string root(VORN_SOURCE_DIR);
    // The two packaged scripts come from the dependency folders; every other key maps to a file
    // under src.
    const std::string path = key == "/marked.umd.min.js" ? root + "/node_modules/marked/marked.min.js"
                             : key == "/purify.min.js"   ? root + "/node_modules/dompurify/dist/purify.min.js"
                                                         : root + "/src" + key;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string without_cr_before_lf(std::string text) {
    // Only CR LF pairs change; a lone "\r" stays.
    return std::regex_replace(text, std::regex("\r\n"), "\n");
}

// Each embedded file must decompress to exactly its recorded size. HTML must equal the source with
// LF ends, and other files must match byte for byte. The global and per-page hashes must match
// ones recomputed here.
TEST(EmbeddedPages, TablesMatchThePagesFolderAndTheirHashes) {
    const std::vector<std::string> expected_keys{"/app.js",
                                                 "/content.js",
                                                 "/dialog.js",
                                                 "/index.html",
                                                 "/markdown-worker.js",
                                                 "/marked.umd.min.js",
                                                 "/notifications.css",
                                                 "/notifications.html",
                                                 "/notifications.js",
                                                 "/page-budget.js",
                                                 "/purify.min.js",
                                                 "/styles.css",
                                                 "/test-harness.html",
                                                 "/test-notifications.html"};
    std::vector<std::string> keys;
    std::vector<std::string> js_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
    // Inline scripts: script elements without a src attribute that hold text.
    const std::regex script(R"(<script(\s[^>]*)?>([\s\S]*?)</script>)", std::regex::icase);
    for (const PageAsset& asset : PAGE_ASSETS) {
        const std::string key(asset.path);
        SCOPED_TRACE(key);
        keys.push_back(key);
        // The buffer is sized to the recorded length. The decoder sets size to the bytes it wrote,
        // and that is checked next.
        std::string bytes(asset.size, '\0');
        std::size_t size = bytes.size();
        ASSERT_EQ(BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                          reinterpret_cast<std::uint8_t*>(bytes.data())),
                  BROTLI_DECODER_RESULT_SUCCESS);
        ASSERT_EQ(size, asset.size);
        const std::string source = read_source(key);
        if (key.ends_with(".html")) {
            EXPECT_EQ(bytes, without_cr_before_lf(source));
            EXPECT_EQ(bytes.find('\r'), std::string::npos);
            for (std::sregex_iterator it(bytes.begin(), bytes.end(), script), end; it != end; ++it) {
                const std::string attributes = (*it)[1];
                // Skips any script with a src attribute. The \b also matches after a hyphen, so an
                // attribute such as data-src counts too.
                if (std::regex_search(attributes, std::regex(R"(\bsrc\s*=)", std::regex::icase))) continue;
                // Scripts with empty bodies get no hash.
                if ((*it)[2].length() > 0) page_hashes[key].push_back(sha256_source((*it)[2].str()));
            }
        } else {
            EXPECT_EQ(bytes, source);
        }
        // Stored .js bytes keep their line ends, but their global hash is taken over the LF form.
        if (key.ends_with(".js")) js_hashes.push_back(sha256_source(without_cr_before_lf(bytes)));
    }
    EXPECT_EQ(keys, expected_keys);

    std::vector<std::string> global;
    for (const auto& h : GLOBAL_SCRIPT_HASHES) {
        EXPECT_EQ(h.kind, HashKind::Script);
        // 53 = the 8 characters of "'sha256-" + 44 base64 characters + the closing quote.
        EXPECT_EQ(h.text.size(), 53u);
        global.emplace_back(h.text);
    }
    EXPECT_EQ(global, js_hashes);

    std::map<std::string, std::vector<std::string>> embedded;
    for (const auto& page : PAGE_SCRIPT_HASHES) {
        for (const auto& h : page.hashes) embedded[std::string(page.path)].emplace_back(h.text);
    }
    EXPECT_EQ(embedded, page_hashes);
    EXPECT_EQ(embedded["/index.html"].size(), 1u);
    // index.html has one inline script, the same one notifications.html carries, so their hash
    // lists are equal.
    EXPECT_EQ(embedded["/index.html"], embedded["/notifications.html"]);
    EXPECT_EQ(embedded["/test-harness.html"].size(), 2u);
    EXPECT_EQ(embedded["/test-notifications.html"].size(), 2u);
}

}  // namespace
}  // namespace vorn::shell
