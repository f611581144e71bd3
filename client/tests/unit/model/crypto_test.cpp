/*
 * Exercises the envelope layer: decode_key turns a 64-character hex key into bytes,
 * encrypt_message seals text into a one-line JSON envelope holding a base64 nonce and base64
 * sealed bytes, decrypt_message opens a parsed envelope and reports the first fault it meets, and
 * unwrap_message decides whether incoming text is an envelope at all, printing one stderr line
 * when it finds one it cannot open. The helpers parse an envelope back into its nonce and bytes so
 * a single field can be altered and reassembled. A spawned node script then seals and opens
 * envelopes independently, so both directions are checked against another implementation.
 * OpenSSL's per-thread error queue is shared state that one test fills on purpose and clears
 * again.
 */
#include "model/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "model/base64.hpp"
#include "model/json/reader.hpp"

// The process environment, handed unchanged to the node child by posix_spawn.
extern char** environ;

namespace {

using vorn::VornConfig;
using vorn::json::Value;

// Both spellings name the same 32 bytes in two letter cases; byte i of the decoded key is i, which
// the first test checks position by position.
constexpr std::string_view key_lower = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr std::string_view key_upper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
// A second valid key, used wherever opening must fail the authentication check rather than any
// format check.
constexpr std::string_view other_key = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
// A JSON answer holding a raw two-byte UTF-8 sequence and a JSON escape, so round trips must keep
// non-ASCII bytes exactly; its byte length also sizes the expected sealed output.
constexpr std::string_view answer = R"({"type":"answer","messageId":"m","note":"caf)"
                                    "\xC3\xA9"
                                    R"( \u2014 ok"})";

// A failed parse is recorded as a test failure but still yields a default Value, so the calling
// test can go on to its own checks.
Value parsed(std::string_view text) {
    auto value = vorn::json::parse_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : Value{};
}

// Joins the fields without escaping, so malformed base64, truncated nonces and odd values reach
// the reader verbatim.
std::string envelope_text(std::string_view iv, std::string_view data) {
    return R"({"_encrypted":true,"iv":")" + std::string(iv) + R"(","data":")" + std::string(data) + R"("})";
}

// The 12-byte nonce and sealed bytes of an envelope written here, so tests can alter one of them.
std::pair<std::string, std::vector<std::uint8_t>> split_envelope(const std::string& envelope) {
    // Only called on envelopes written by encrypt_message here, whose two fields are present and
    // valid base64.
    const Value value = parsed(envelope);
    return {value.find("iv")->as_string(), *vorn::base64_decode(value.find("data")->as_string())};
}

// Everything but the key is fixed; nullopt means no key is configured, which unwrap_message
// reports differently from an empty key string.
VornConfig config_with_key(std::optional<std::string> key) {
    return VornConfig{"topic", "https://example.test", "desk", false, std::move(key)};
}

TEST(DecodeKey, ReadsEitherCaseHighDigitFirst) {
    const auto lower = vorn::decode_key(key_lower);
    const auto upper = vorn::decode_key(key_upper);
    ASSERT_TRUE(lower.has_value());
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(*lower, *upper);
    // Comparing each byte to its index checks both digit order within a pair and pair order within
    // the key.
    for (std::size_t i = 0; i < lower->size(); ++i) EXPECT_EQ((*lower)[i], i);
    // A leading "ff" must give 0xFF, confirming the high digit is read first.
    EXPECT_EQ((*vorn::decode_key(other_key))[0], 0xFF);
}

TEST(DecodeKey, RejectsWrongLengthAndNonHexBytes) {
    // 'g' sits just past the hex range and keeps the length at 64, so only the digit check can
    // reject it.
    const std::string g_inside =
        std::string(key_lower.substr(0, 40)) + "g" + std::string(key_lower.substr(41));
    // A two-byte character keeps the length at 64 bytes, wherever it lies.
    const std::string accent_first = "\xC3\xA9" + std::string(key_lower.substr(2));
    // Starting at offset 31 the two bytes fall into two different hex pairs, (30,31) and (32,33),
    // so the check cannot work only on aligned pairs.
    const std::string accent_odd =
        std::string(key_lower.substr(0, 31)) + "\xC3\xA9" + std::string(key_lower.substr(33));
    // Here the two bytes fill the final pair exactly.
    const std::string accent_last = std::string(key_lower.substr(0, 62)) + "\xC3\xA9";
    // A leading '+' is accepted as a sign by common integer parsers, so it must still count as a
    // non-hex digit.
    const std::string plus_sign = "+" + std::string(key_lower.substr(1));
    // Length is counted in bytes: 63, 65 and 0 are reported as such, while the accent cases stay
    // at 64 and reach the digit check.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(key_lower.substr(1)), "Encryption key must be 64 hex chars (256 bits), got 63"},
        {std::string(key_lower) + "0", "Encryption key must be 64 hex chars (256 bits), got 65"},
        {"", "Encryption key must be 64 hex chars (256 bits), got 0"},
        {g_inside, "Invalid hex: invalid digit found in string"},
        {accent_first, "Invalid hex: invalid digit found in string"},
        {accent_odd, "Invalid hex: invalid digit found in string"},
        {accent_last, "Invalid hex: invalid digit found in string"},
        {plus_sign, "Invalid hex: invalid digit found in string"},
    };
    for (const auto& [text, error] : cases) {
        const auto key = vorn::decode_key(text);
        ASSERT_FALSE(key.has_value()) << text;
        EXPECT_EQ(key.error(), error) << text;
    }
}

TEST(Envelope, IsCompactWithFreshNonceAndOpensUnderEitherKeyCase) {
    const auto first = vorn::encrypt_message(answer, key_upper);
    const auto second = vorn::encrypt_message(answer, key_upper);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // Sealing the same text twice gives different envelopes, so each call draws a fresh nonce.
    EXPECT_NE(*first, *second);

    // The pattern fixes key order and forbids white space; 16 unpadded base64 characters encode
    // exactly 12 bytes (16 × 6 / 8), the nonce size.
    static const std::regex form(
        R"(\{"_encrypted":true,"iv":"[A-Za-z0-9+/]{16}","data":"[A-Za-z0-9+/]+={0,2}"\})");
    for (const std::string& envelope : {*first, *second}) {
        EXPECT_TRUE(std::regex_match(envelope, form)) << envelope;
        // Sealed output is as long as the plaintext plus 16 bytes, the tag appended after the
        // ciphertext.
        EXPECT_EQ(split_envelope(envelope).second.size(), answer.size() + 16);
        // Sealed under the upper-case spelling and opened under the lower-case one, since both
        // decode to the same key bytes.
        const auto opened = vorn::decrypt_message(parsed(envelope), key_lower);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(*opened, answer);
    }
    // Empty plaintext still seals and opens to an empty string, its data holding only the 16-byte
    // tag.
    EXPECT_EQ(vorn::decrypt_message(parsed(*vorn::encrypt_message("", key_lower)), key_lower), "");
}

// A bad key fails sealing with decode_key's own text, before any cipher work.
TEST(Envelope, SealingFailsOnABadKeyWithTheKeyError) {
    EXPECT_EQ(vorn::encrypt_message(answer, key_lower.substr(1)).error(),
              "Encryption key must be 64 hex chars (256 bits), got 63");
}

TEST(Envelope, OpeningReportsTheFirstFault) {
    const std::string good = *vorn::encrypt_message(answer, key_lower);
    const auto [iv, sealed] = split_envelope(good);
    const std::string data = vorn::base64_encode(sealed);
    std::vector<std::uint8_t> altered = sealed;
    // Flipping one bit inside the sealed bytes must fail authentication rather than yield altered
    // text.
    altered[3] ^= 0x01;
    // Sealing accepts any bytes; the stray 0xFF at index 2 is only rejected after opening, by the
    // UTF-8 check.
    const auto [not_utf8_iv, not_utf8] = split_envelope(*vorn::encrypt_message("ok\xFF", key_lower));

    struct Case {
        std::string envelope;
        std::string_view key;
        std::string error;  // a prefix when it ends with the cipher's own text
    };
    // Order of checks, read from the cases: an iv that is absent or not a string counts as
    // missing; the key is checked before either field is decoded ("%%%" never reaches base64); 15
    // and 13 base64 characters fail on padding and length; 24 characters decode to a 16-byte
    // nonce, which is refused; the JSON escape \n puts byte 10 into data; 20 characters give 15
    // bytes, shorter than the tag, yet report a cipher failure.
    const Case cases[] = {
        {R"({"_encrypted":true,"data":")" + data + R"("})", key_lower, "Missing 'iv' field"},
        {R"({"_encrypted":true,"iv":7,"data":")" + data + R"("})", key_lower, "Missing 'iv' field"},
        {R"({"_encrypted":true,"iv":")" + iv + R"("})", key_lower, "Missing 'data' field"},
        {envelope_text("%%%", "@@@"), key_lower.substr(2),
         "Encryption key must be 64 hex chars (256 bits), got 62"},
        {envelope_text(iv.substr(0, 15), data), key_lower, "Invalid IV base64: Invalid padding"},
        {envelope_text(iv.substr(0, 13), data), key_lower, "Invalid IV base64: Invalid input length: 13"},
        {envelope_text("AAAAAAAAAAAAAAAAAAAAAA==", data), key_lower, "Decryption failed: the IV is 16 bytes"},
        {envelope_text(iv, data + "\\n"), key_lower, "Invalid data base64: Invalid symbol 10, offset "},
        {envelope_text(iv, data), other_key, "Decryption failed (wrong key?): "},
        {envelope_text(iv, vorn::base64_encode(altered)), key_lower, "Decryption failed (wrong key?): "},
        {envelope_text(iv, "AAAAAAAAAAAAAAAAAAAA"), key_lower, "Decryption failed (wrong key?): "},
        {envelope_text(not_utf8_iv, vorn::base64_encode(not_utf8)), key_lower,
         "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},
    };
    for (const auto& c : cases) {
        const auto opened = vorn::decrypt_message(parsed(c.envelope), c.key);
        ASSERT_FALSE(opened.has_value()) << c.envelope;
        // Errors ending with the cipher library's text are matched by prefix only.
        EXPECT_TRUE(opened.error().starts_with(c.error)) << c.envelope << "\n  gave " << opened.error();
    }
}

// Another OpenSSL user on the same thread (the subscription's TLS) may leave its failure queued; a failed
// tag check queues nothing, so that stale error must not pass for the cause.
TEST(Envelope, OpeningIgnoresAnErrorLeftByAnotherOpenSslUser) {
    const auto [iv, sealed] = split_envelope(*vorn::encrypt_message(answer, key_lower));
    std::vector<std::uint8_t> altered = sealed;
    // Flips the top bit of the last byte, which lies inside the tag.
    altered.back() ^= 0x80;
    const std::pair<std::string, std::string_view> cases[] = {
        {envelope_text(iv, vorn::base64_encode(sealed)), other_key},
        {envelope_text(iv, vorn::base64_encode(altered)), key_lower},
        {envelope_text(iv, "AAAA"), key_lower},  // shorter than the tag
    };
    for (const auto& [envelope, key] : cases) {
        // Each round starts from an empty queue, then a lookup of an unknown cipher name queues an
        // error as another OpenSSL user on this thread might.
        ERR_clear_error();
        EXPECT_EQ(EVP_CIPHER_fetch(nullptr, "no-such-cipher", nullptr), nullptr);
        ASSERT_NE(ERR_peek_error(), 0u) << "the failed fetch queued no error";
        const auto opened = vorn::decrypt_message(parsed(envelope), key);
        ASSERT_FALSE(opened.has_value()) << envelope;
        // The expected text is the generic one, so the stale queued error must not be reported as
        // the cause.
        EXPECT_EQ(opened.error(), "Decryption failed (wrong key?): cipher error") << envelope;
    }
    // Leaves the queue empty so later tests on this thread start clean.
    ERR_clear_error();
}

// Pairs the unwrap outcome with everything written to stderr during the call.
struct UnwrapResult {
    std::optional<vorn::UnwrappedMessage> message;
    std::string printed;
};

UnwrapResult unwrap(std::string_view text, const VornConfig& config) {
    testing::internal::CaptureStderr();
    auto message = vorn::unwrap_message(text, config);
    return {std::move(message), testing::internal::GetCapturedStderr()};
}

TEST(UnwrapMessage, PassesAnythingButAnEnvelopeThroughUnchanged) {
    const std::string sealed = *vorn::encrypt_message(answer, key_lower);
    const auto [iv, bytes] = split_envelope(sealed);
    const std::string data = vorn::base64_encode(bytes);
    // Only an object whose _encrypted is the boolean true and whose iv and data are strings counts
    // as an envelope; each near miss, including a string "true", a null data and trailing text,
    // comes back unchanged and unmarked.
    const std::string not_envelopes[] = {
        std::string(answer),
        "",
        "not json at all",
        "[1,2]",
        R"({"_encrypted":"true","iv":")" + iv + R"(","data":")" + data + R"("})",
        R"({"_encrypted":false,"iv":")" + iv + R"(","data":")" + data + R"("})",
        R"({"_encrypted":true,"iv":")" + iv + R"("})",
        R"({"_encrypted":true,"iv":")" + iv + R"(","data":null})",
        sealed + "x",  // not one JSON value
    };
    for (const auto& text : not_envelopes) {
        const auto result = unwrap(text, config_with_key(std::string(key_lower)));
        ASSERT_TRUE(result.message.has_value()) << text;
        EXPECT_EQ(result.message->text, text);
        EXPECT_FALSE(result.message->was_encrypted) << text;
        EXPECT_EQ(result.printed, "");
    }
}

TEST(UnwrapMessage, OpensEnvelopesLenientlyButOnlyOnce) {
    const std::string sealed = *vorn::encrypt_message(answer, key_lower);
    const auto [iv, bytes] = split_envelope(sealed);
    // Other keys, another key order and white space around the value are all accepted.
    const std::string reordered = "  {\"data\":\"" + vorn::base64_encode(bytes) +
                                  "\",\"extra\":[1],\"iv\":\"" + iv + "\",\"_encrypted\":true}\n";
    // The configured key is upper case while the envelope was sealed with the lower-case spelling;
    // a reordered object with an extra key and surrounding white space opens the same way.
    for (const auto& text : {sealed, reordered}) {
        const auto result = unwrap(text, config_with_key(std::string(key_upper)));
        ASSERT_TRUE(result.message.has_value()) << text;
        EXPECT_EQ(result.message->text, answer);
        EXPECT_TRUE(result.message->was_encrypted);
        EXPECT_EQ(result.printed, "");
    }

    // An envelope sealed inside another opens one layer only: the inner envelope comes back as
    // plain text.
    const std::string inner = *vorn::encrypt_message(answer, key_lower);
    const auto twice =
        unwrap(*vorn::encrypt_message(inner, key_lower), config_with_key(std::string(key_lower)));
    ASSERT_TRUE(twice.message.has_value());
    EXPECT_EQ(twice.message->text, inner);
}

TEST(UnwrapMessage, SkipsEnvelopesItCannotOpenWithOneLineEach) {
    const std::string sealed = *vorn::encrypt_message(answer, key_lower);
    const auto [iv, bytes] = split_envelope(sealed);
    const std::string data = vorn::base64_encode(bytes);
    struct Case {
        std::string text;
        std::optional<std::string> key;
        std::string line;  // a prefix when it ends with the cipher's own text
    };
    // No key at all gives the skipping line; an empty key goes through decode_key and fails with
    // length 0.
    const Case cases[] = {
        {sealed, std::nullopt,
         "Received encrypted message but no encryptionKey configured \xE2\x80\x94 skipping\n"},
        {sealed, "", "Failed to decrypt message: Encryption key must be 64 hex chars (256 bits), got 0\n"},
        {sealed, std::string(key_lower.substr(1)),
         "Failed to decrypt message: Encryption key must be 64 hex chars (256 bits), got 63\n"},
        {sealed, std::string(other_key), "Failed to decrypt message: Decryption failed (wrong key?): "},
        {envelope_text(iv.substr(0, 14), data), std::string(key_lower),
         "Failed to decrypt message: Invalid IV base64: Invalid padding\n"},
        {envelope_text("AAAAAAAAAAAAAAAAAAAAAA==", data), std::string(key_lower),
         "Failed to decrypt message: Decryption failed: the IV is 16 bytes"},
    };
    for (const auto& c : cases) {
        // Examined twice, as a cached line is: each examination prints its own line.
        for (int round = 0; round < 2; ++round) {
            // Each failure yields no message and exactly one newline-terminated line.
            const auto result = unwrap(c.text, config_with_key(c.key));
            EXPECT_FALSE(result.message.has_value()) << c.line;
            EXPECT_TRUE(result.printed.starts_with(c.line)) << result.printed;
            EXPECT_EQ(std::count(result.printed.begin(), result.printed.end(), '\n'), 1) << result.printed;
            // The configured key's text must never appear in what is printed.
            EXPECT_EQ(result.printed.find(key_lower), std::string::npos);
        }
    }
}

// The node the build found; empty when it found none.
#ifdef VORN_NODE
constexpr const char* node_path = VORN_NODE;
#else
constexpr const char* node_path = "";
#endif

// Runs the node peer and gives its standard output, or nothing when it failed.
std::optional<std::string> run_peer(std::vector<std::string> args) {
    // VORN_SOURCE_DIR is a string literal joined to the path at compile time.
    const std::string script = VORN_SOURCE_DIR "/client/tests/unit/model/envelope_peer.mjs";
    // argv becomes node, the script, then the caller's arguments.
    args.insert(args.begin(), {node_path, script});
    std::vector<char*> argv;
    // posix_spawn wants mutable char pointers; args outlives argv, so the pointers stay valid
    // until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe's write end, and the child drops its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, node_path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once; otherwise read would never see end of file, since
    // the pipe would stay open in this process.
    close(out[1]);
    std::string output;
    char buffer[4096];
    // Reads until read returns 0 at end of file; the loop is skipped when spawning failed.
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    // Waiting only after the pipe is drained keeps a child that writes more than the pipe holds
    // from blocking forever.
    waitpid(pid, &status, 0);
    // A signal or nonzero exit gives nullopt, which is how a rejection by the peer is seen.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Two lower-case digits per byte, high nibble first: 0x1f gives "1f".
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

TEST(Envelope, InteroperatesWithAnIndependentPeer) {
    // An empty path means the build found no node, so the test is skipped rather than failed.
    if (*node_path == '\0') GTEST_SKIP() << "node is not installed";
    // About 5000 extra bytes make the peer's hex output far larger than one 4096-byte read,
    // exercising the read loop.
    const std::string long_text = std::string(answer) + std::string(5000, 'x');
    for (const std::string& plaintext : {std::string(answer), long_text, std::string()}) {
        const auto sealed_here = vorn::encrypt_message(plaintext, key_upper);
        ASSERT_TRUE(sealed_here.has_value());
        // The peer prints the plaintext as hex, so non-ASCII bytes and empty output compare
        // exactly.
        EXPECT_EQ(run_peer({"open", std::string(key_lower), *sealed_here}), hex(plaintext));

        // The plaintext is passed as hex so any bytes survive the command line.
        const auto sealed_there = run_peer({"seal", std::string(key_lower), hex(plaintext)});
        ASSERT_TRUE(sealed_there.has_value());
        EXPECT_EQ(vorn::decrypt_message(parsed(*sealed_there), key_lower), plaintext);
    }
    // The peer rejects what it should, so the agreement above means something.
    EXPECT_FALSE(run_peer({"open", std::string(other_key), *vorn::encrypt_message(answer, key_lower)}));
}

}  // namespace
