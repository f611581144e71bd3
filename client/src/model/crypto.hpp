// AES-256-GCM sealing and opening of message texts, and the envelope check of incoming messages.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/config.hpp"
#include "model/json/value.hpp"

namespace vorn {

using Key = std::array<std::uint8_t, 32>;

// What stands in a message's place when it is encrypted, written as {"_encrypted":true,"iv":"…","data":"…"}.
struct EncryptedEnvelope {
    std::string iv;    // base64 of the 12-byte nonce
    std::string data;  // base64 of the ciphertext followed by the 16-byte tag
};

std::expected<Key, std::string> decode_key(std::string_view key_text);

// The plaintext sealed into an envelope's compact JSON text: {"_encrypted":true,"iv":"…","data":"…"}.
std::expected<std::string, std::string> encrypt_message(std::string_view plaintext,
                                                        std::string_view key_text);

// The envelope (already parsed) opened to its UTF-8 plaintext.
std::expected<std::string, std::string> decrypt_message(const json::Value& envelope,
                                                        std::string_view key_text);

struct UnwrappedMessage {
    std::string text;
    bool was_encrypted = false;
};

// Every incoming message text: opened when it is an envelope, passed through otherwise; nothing when it is
// an envelope that cannot be opened (the reason is printed on standard error).
std::optional<UnwrappedMessage> unwrap_message(std::string_view text, const VornConfig& config);

}  // namespace vorn
