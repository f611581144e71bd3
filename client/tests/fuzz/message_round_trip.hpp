// A message that reads must come out of its writer as text that reads back to the same record, and writing
// that record again must give the same text.
#pragma once

#include <string>

#include "fuzz_check.hpp"

template <class Record, class Parse, class Write>
const Record* check_round_trip(const std::uint8_t* data, std::size_t size, Parse parse, Write write) {
    static thread_local Record kept;
    auto record = parse(as_text(data, size));
    if (!record) {
        FUZZ_CHECK(!record.error().message.empty());
        FUZZ_CHECK(record.error().position.has_value());
        return nullptr;
    }
    const std::string written = write(*record);
    auto again = parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *record);
    FUZZ_CHECK(write(*again) == written);
    kept = std::move(*record);
    return &kept;
}
