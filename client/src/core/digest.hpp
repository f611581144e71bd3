// Fixed-size digests of ids, which are anyone's text, and hashes of them for the tables that hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn {

// An 8-byte digest of an id: the first bytes of the SHA-256 of `key` followed by the id. Two ids with one
// digest would be taken for one; a cryptographic digest keeps that from happening by chance among honest ids,
// and a key of this run's own keeps anyone from choosing ids that share one.
std::uint64_t id_digest(std::string_view id, std::span<const unsigned char> key = {});

// Eight random bytes of this run's own (fixed ones when the random source fails: the tables still work, only
// their positions can be foreseen).
std::uint64_t run_key();

// The ids are anyone's text, and so are their digests' low bits: hash table positions are mixed with a key of
// this run's own, so that no one can line up ids that all land on the same place.
struct DigestHash {
    std::uint64_t key;
    std::size_t operator()(std::uint64_t digest) const;
};

// A hash of ids themselves by the same means, for tables keyed by id text.
struct IdHash {
    using is_transparent = void;
    std::uint64_t key = run_key();
    std::size_t operator()(std::string_view id) const { return DigestHash{key}(id_digest(id)); }
};

}  // namespace vorn
