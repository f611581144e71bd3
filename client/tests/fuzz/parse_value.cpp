#include <string>

#include "fuzz_check.hpp"
#include "model/json/reader.hpp"
#include "model/json/writer.hpp"

// A value that reads is written as text that reads back to an equal value and is written the same again; a
// failure is placed inside the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    auto value = vorn::json::parse_value(text);
    if (!value) {
        const auto& position = value.error().position;
        FUZZ_CHECK(position.has_value());
        FUZZ_CHECK(position->line >= 1 && position->column <= size);
        return 0;
    }
    const std::string written = vorn::json::write_value(*value);
    auto again = vorn::json::parse_value(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    FUZZ_CHECK(vorn::json::write_value(*again) == written);
    return 0;
}
