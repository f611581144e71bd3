/*
 * Encrypts message texts with AES-256-GCM under a key given as 64 hex digits, and decrypts them
 * again, through OpenSSL's EVP interface. To encrypt, it decodes the key, draws a fresh 12-byte
 * nonce, seals the text into ciphertext followed by a 16-byte tag, and writes both as base64 into
 * the envelope's JSON. To decrypt, it reads the envelope's fields, decodes key, nonce and data,
 * checks the tag while opening, and then requires UTF-8. Key bytes are wiped on every exit, and
 * each cipher sequence starts by clearing the thread's OpenSSL error queue.
 */
#include "model/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "model/base64.hpp"
#include "model/hex.hpp"
#include "model/json/reader.hpp"
#include "model/utf8.hpp"
#include "platform/diagnostics.hpp"
#include "platform/random.hpp"

namespace vorn {

namespace {

// The sealing path, the opening path and the envelope layout all depend on these two lengths.
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

// A deleter for the owning pointer, so a context is freed on every return path in gcm_context and
// its callers.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Wipes key bytes when they go out of scope, whichever way the function leaves.
class KeyWipe {
  public:
    explicit KeyWipe(Key& key) : key_(key) {}
    // Runs on every exit, including error returns that happen after the key was decoded.
    ~KeyWipe() { OPENSSL_cleanse(key_.data(), key_.size()); }
    KeyWipe(const KeyWipe&) = delete;
    KeyWipe& operator=(const KeyWipe&) = delete;

  private:
    Key& key_;
};

// The earliest error OpenSSL queued, or a fixed text: a failed GCM tag check queues nothing, and the cause
// of an authentication failure is deliberately not knowable. The queue is per thread and shared with every
// other OpenSSL user on it (libcurl's TLS among them), so the cipher calls start from an empty queue:
// otherwise an error someone else left behind would be read here as the cipher's.
std::string cipher_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "cipher error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// EVP update calls take an int length; larger inputs go in pieces.
template <typename Update>
bool update_in_pieces(EVP_CIPHER_CTX* ctx, Update update, const std::uint8_t* in, std::size_t size,
                      std::uint8_t* out) {
    while (size > 0) {
        // Each piece is at most INT_MAX / 2 bytes so its length fits the int argument. The output
        // pointer advances by the count the call reports as written.
        const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX / 2));
        int written = 0;
        if (update(ctx, out, &written, in, piece) != 1) return false;
        in += piece;
        out += written;
        size -= static_cast<std::size_t>(piece);
    }
    return true;
}

CipherContext gcm_context(const Key& key, std::span<const std::uint8_t> nonce, bool seal) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return nullptr;
    // The cipher is chosen first with no key or nonce, so the nonce length can be set to 12 before
    // the second init supplies key and nonce. Any failing step returns null, which callers fold
    // into their own error text.
    const int ok = seal ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                        : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    if (ok != 1) return nullptr;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
        1) {
        return nullptr;
    }
    const int keyed = seal ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data())
                           : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data());
    if (keyed != 1) return nullptr;
    return ctx;
}

std::expected<std::vector<std::uint8_t>, std::string> seal_bytes(const Key& key,
                                                                 std::span<const std::uint8_t> nonce,
                                                                 std::string_view plaintext) {
    ERR_clear_error();
    // The layout is the ciphertext, the same length as the text, followed by the tag; a 5-byte
    // text yields 21 bytes. Final writes nothing for GCM, and the tag is then written at that same
    // end position.
    std::vector<std::uint8_t> sealed(plaintext.size() + tag_size);
    const auto* in = reinterpret_cast<const std::uint8_t*>(plaintext.data());
    CipherContext ctx = gcm_context(key, nonce, true);
    int final_written = 0;
    if (!ctx || !update_in_pieces(ctx.get(), EVP_EncryptUpdate, in, plaintext.size(), sealed.data()) ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + plaintext.size(), &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, sealed.data() + plaintext.size()) !=
            1) {
        return std::unexpected("Encryption failed: " + cipher_error_text());
    }
    return sealed;
}

std::expected<std::string, std::string> open_bytes(const Key& key, std::span<const std::uint8_t> nonce,
                                                   std::span<const std::uint8_t> sealed) {
    ERR_clear_error();
    const auto failed = [] {
        return std::unexpected("Decryption failed (wrong key?): " + cipher_error_text());
    };
    // A buffer shorter than the tag cannot hold one. For 20 sealed bytes, the plaintext is 4 bytes
    // and the tag is the last 16.
    if (sealed.size() < tag_size) return failed();
    const std::size_t text_size = sealed.size() - tag_size;
    std::string plaintext(text_size, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(plaintext.data());
    CipherContext ctx = gcm_context(key, nonce, false);
    // The control call takes a non-const pointer but only reads the tag.
    auto* tag = const_cast<std::uint8_t*>(sealed.data() + text_size);
    int final_written = 0;
    // The expected tag must be set before Final, because Final is where the tag is compared and
    // authentication fails.
    if (!ctx || !update_in_pieces(ctx.get(), EVP_DecryptUpdate, sealed.data(), text_size, out) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + text_size, &final_written) != 1) {
        // Bytes that failed authentication are never handed out.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return failed();
    }
    return plaintext;
}

// Base64 never needs escaping, so the members are written as they stand.
std::string write_envelope(const EncryptedEnvelope& envelope) {
    std::string out;
    // About 40 bytes cover the fixed keys and quotes around the two base64 members.
    out.reserve(std::max<std::size_t>(128, envelope.iv.size() + envelope.data.size() + 40));
    out += R"({"_encrypted":true,"iv":")";
    out += envelope.iv;
    out += R"(","data":")";
    out += envelope.data;
    out += R"("})";
    return out;
}

// Only an object with _encrypted exactly true and with string iv and data counts. A missing key, a
// false marker or a number in place of a string lets the text pass through as plain.
bool is_envelope(const json::Value& value) {
    const json::Value* marker = value.find("_encrypted");
    const json::Value* iv = value.find("iv");
    const json::Value* data = value.find("data");
    return marker != nullptr && marker->is_bool() && marker->as_bool() && iv != nullptr && iv->is_string() &&
           data != nullptr && data->is_string();
}

}  // namespace

std::expected<Key, std::string> decode_key(std::string_view key_text) {
    // 64 hex digits make the 32 key bytes. Each pair is the high digit times 16 plus the low
    // digit, so "a0" gives 160.
    if (key_text.size() != 64) {
        return std::unexpected("Encryption key must be 64 hex chars (256 bits), got " +
                               std::to_string(key_text.size()));
    }
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_digit_value(key_text[2 * i]);
        const int low = hex_digit_value(key_text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // The partly filled key is wiped before the error returns, because no KeyWipe guards
            // it yet.
            OPENSSL_cleanse(key.data(), key.size());
            return std::unexpected(std::string("Invalid hex: invalid digit found in string"));
        }
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::expected<std::string, std::string> encrypt_message(std::string_view plaintext,
                                                        std::string_view key_text) {
    auto key = decode_key(key_text);
    if (!key) return std::unexpected(std::move(key.error()));
    // Placed right after decoding, so every later return, including a failed nonce draw, wipes the
    // key.
    KeyWipe wipe(*key);

    // Each message gets a new random nonce; if none can be drawn, nothing is sealed.
    std::array<std::uint8_t, nonce_size> nonce{};
    if (!platform::secure_random(nonce)) {
        return std::unexpected(std::string("Encryption failed: the secure random source gave no nonce"));
    }
    const auto sealed = seal_bytes(*key, nonce, plaintext);
    if (!sealed) return std::unexpected(sealed.error());

    return write_envelope(EncryptedEnvelope{base64_encode(nonce), base64_encode(*sealed)});
}

std::expected<std::string, std::string> decrypt_message(const json::Value& envelope,
                                                        std::string_view key_text) {
    // The checks run in this order, so a missing field is reported before a bad key, and a bad key
    // before any base64 error.
    const json::Value* iv = envelope.find("iv");
    if (iv == nullptr || !iv->is_string()) return std::unexpected(std::string("Missing 'iv' field"));
    const json::Value* data = envelope.find("data");
    if (data == nullptr || !data->is_string()) return std::unexpected(std::string("Missing 'data' field"));

    auto key = decode_key(key_text);
    if (!key) return std::unexpected(std::move(key.error()));
    KeyWipe wipe(*key);

    const auto nonce = base64_decode(iv->as_string());
    if (!nonce) return std::unexpected("Invalid IV base64: " + nonce.error());
    // The nonce must decode to exactly 12 bytes, the length set on the context.
    if (nonce->size() != nonce_size) {
        return std::unexpected("Decryption failed: the IV is " + std::to_string(nonce->size()) +
                               " bytes long, expected 12");
    }
    auto sealed = base64_decode(data->as_string());
    if (!sealed) return std::unexpected("Invalid data base64: " + sealed.error());

    auto plaintext = open_bytes(*key, *nonce, *sealed);
    if (!plaintext) return plaintext;
    // Only authenticated bytes reach this check, and they are still refused if they are not UTF-8.
    if (auto valid = validate_utf8(*plaintext); !valid)
        return std::unexpected("Invalid UTF-8: " + valid.error());
    return plaintext;
}

std::optional<UnwrappedMessage> unwrap_message(std::string_view text, const VornConfig& config) {
    const auto value = json::parse_value(text);
    // Text that is not JSON, or JSON that is not an envelope, passes through unchanged and is
    // marked as not encrypted.
    if (!value || !is_envelope(*value)) return UnwrappedMessage{std::string(text), false};
    // An envelope with no key configured, or one that fails to open, is dropped: the reason goes
    // to the diagnostic output and the caller gets nothing.
    if (!config.encryptionKey) {
        print_line("Received encrypted message but no encryptionKey configured \xE2\x80\x94 skipping");
        return std::nullopt;
    }
    auto plaintext = decrypt_message(*value, *config.encryptionKey);
    if (!plaintext) {
        print_line("Failed to decrypt message: " + plaintext.error());
        return std::nullopt;
    }
    return UnwrappedMessage{std::move(*plaintext), true};
}

}  // namespace vorn
