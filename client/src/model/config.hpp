// The configuration file ~/.vorn/config.json: finding, reading, strict parsing and the one content check.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/json/read_error.hpp"

namespace vorn {

struct VornConfig {
    std::string topicId;
    std::string ntfyUrl;
    std::string deviceName;
    bool soundEnabled = false;
    std::optional<std::string> encryptionKey;  // absent or null: no key configured
    bool operator==(const VornConfig&) const = default;
};

// The whole text as one `VornConfig` (object or array of five values), or the read error.
std::expected<VornConfig, json::ReadError> parse_config(std::string_view text);

// Finds, reads, parses and checks the file; the error is one of the five texts people see.
std::expected<VornConfig, std::string> load_config();

// The topic URL shared by subscribing and publishing: `ntfyUrl` without trailing "/", "/", `topicId`.
std::string topic_url(const VornConfig& config);

}  // namespace vorn
