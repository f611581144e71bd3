// Publishing one message on the configured topic.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/config.hpp"

namespace vorn {

// POSTs the message JSON (sealed into an envelope when `encrypt` is set and a key is configured) to the
// topic URL. Success is a 2xx status; the response body is never read.
std::expected<void, std::string> publish_to_topic(const VornConfig& config, std::string_view json,
                                                  bool encrypt);

}  // namespace vorn
