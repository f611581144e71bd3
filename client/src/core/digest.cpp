/*
 * Derives 8-byte keyed SHA-256 prefixes of ids through OpenSSL's EVP interface, draws a random
 * per-run key, and mixes digests with that key into hash-table positions.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/random.hpp"

namespace vorn {

std::uint64_t id_digest(std::string_view id, std::span<const unsigned char> key) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // With the default empty key, this is the SHA-256 of the id alone.
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(context.get(), key.data(), key.size());
    EVP_DigestUpdate(context.get(), id.data(), id.size());
    EVP_DigestFinal_ex(context.get(), full.data(), &length);
    std::uint64_t digest = 0;
    // Takes the hash's first 8 bytes in the host's byte order.
    std::memcpy(&digest, full.data(), sizeof digest);
    return digest;
}

std::uint64_t run_key() {
    std::array<std::uint8_t, 8> bytes{};
    (void)platform::secure_random(bytes);
    std::uint64_t key = 0;
    std::memcpy(&key, bytes.data(), sizeof key);
    return key;
}

std::size_t DigestHash::operator()(std::uint64_t digest) const {
    // XOR with the run's key before mixing makes positions differ from run to run.
    std::uint64_t x = digest ^ key;  // the finaliser of splitmix64
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
}

}  // namespace vorn
