/*
 * Fuzzes the configuration reader. Any input it accepts is rebuilt as a five-element array of its
 * fields, written, and read again, and it must give an equal configuration. A rejected input must
 * carry an error position.
 */
#include "fuzz_check.hpp"
#include "model/config.hpp"
#include "model/json/writer.hpp"

// A configuration that reads must read the same from its array form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = vorn::parse_config(as_text(data, size));
    if (!config) {
        FUZZ_CHECK(config.error().position.has_value());
        return 0;
    }
    using vorn::json::Value;
    // A missing key becomes null in the fifth slot.
    const Value array(vorn::json::Array{
        Value(config->topicId), Value(config->ntfyUrl), Value(config->deviceName),
        Value(config->soundEnabled), config->encryptionKey ? Value(*config->encryptionKey) : Value(nullptr)});
    auto again = vorn::parse_config(vorn::json::write_value(array));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *config);
    return 0;
}
