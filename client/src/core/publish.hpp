// Publishing one message on the configured topic.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/config.hpp"

namespace vorn {

inline constexpr std::string_view no_key_for_encrypted_reply =
    "Cannot send this reply: it answers an encrypted message and no encryptionKey is configured, so it "
    "would go out unencrypted. Nothing was sent.";

// POSTs the message JSON to the topic URL, sealed into an envelope when `encrypt` is set (the message it
// answers came encrypted). With `encrypt` set and no key, or a key that does not seal, nothing is sent and
// the error says why. Success is a 2xx status; the response body is never read.
std::expected<void, std::string> publish_to_topic(const VornConfig& config, std::string_view json,
                                                  bool encrypt);

}  // namespace vorn
