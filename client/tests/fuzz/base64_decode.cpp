#include <string>

#include "fuzz_check.hpp"
#include "model/base64.hpp"

// Whatever decodes encodes to text that decodes to the same bytes; and any bytes survive encoding and
// decoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto decoded = vorn::base64_decode(as_text(data, size))) {
        auto again = vorn::base64_decode(vorn::base64_encode(*decoded));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *decoded);
    } else {
        FUZZ_CHECK(!decoded.error().empty());
    }
    const std::string encoded = vorn::base64_encode({data, size});
    FUZZ_CHECK(encoded.size() % 4 == 0);
    auto back = vorn::base64_decode(encoded);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(std::equal(back->begin(), back->end(), data, data + size) && back->size() == size);
    return 0;
}
