#include "platform/random.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace vorn::platform {

bool secure_random(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length; fill larger spans in pieces.
    while (!out.empty()) {
        const auto chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) return false;
        out = out.subspan(chunk);
    }
    return true;
}

}  // namespace vorn::platform
