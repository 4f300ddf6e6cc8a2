// SipHash, the keyed 64-bit hash that makes the random suffix of a print queue file name.
#pragma once

#include <cstdint>
#include <string_view>

namespace pardex {

struct SipKey {
  std::uint64_t k0 = 0;  // key bytes 0-7, little-endian
  std::uint64_t k1 = 0;  // key bytes 8-15, little-endian
};

// SipHash with one compression round per block and three finalisation rounds.
std::uint64_t siphash13(const SipKey& key, std::string_view data);

// SipHash with two compression rounds and four finalisation rounds, the original variant.
std::uint64_t siphash24(const SipKey& key, std::string_view data);

}  // namespace pardex
