// Strict reading of the configuration record; finding and checking the file is load_config's.
#include "model/config.hpp"
#include "model/record_readers.hpp"

namespace vorn {

namespace {

constexpr record::Field kConfigFields[] = {
    record::field<&VornConfig::topicId>("topicId"),
    record::field<&VornConfig::ntfyUrl>("ntfyUrl"),
    record::field<&VornConfig::deviceName>("deviceName"),
    record::field<&VornConfig::soundEnabled>("soundEnabled"),
    record::field<&VornConfig::encryptionKey>("encryptionKey"),
};

}  // namespace

constexpr record::RecordDesc config_desc = record::describe<VornConfig>("struct VornConfig", kConfigFields);

std::expected<VornConfig, json::ReadError> parse_config(std::string_view text) {
    return record::parse_whole<VornConfig>(text, config_desc);
}

}  // namespace vorn
