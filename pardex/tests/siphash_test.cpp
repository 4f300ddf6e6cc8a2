// SipHash-1-3 and -2-4 against reference values. The values come from
// tools/siphash_vectors.py, a separate implementation written from the algorithm's
// definition that checks itself against the paper's SipHash-2-4 example and against
// CPython's built-in SipHash-1-3 before printing them.
#include "printing/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pardex {
namespace {

std::string counting_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The 16 little-endian bytes of 1765300123456789012 nanoseconds as an unsigned 128-bit value.
std::string nanos_bytes() {
  std::string bytes(16, '\0');
  std::uint64_t nanos = 1765300123456789012ULL;
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((nanos >> (8 * i)) & 0xFF);
  return bytes;
}

struct SipCase {
  const char* key_name;
  SipKey key;
  std::string message;
  std::uint64_t siphash13;
  std::uint64_t siphash24;
};

TEST(SipHash, MatchesReferenceValues) {
  const SipKey zero{0, 0};
  const SipKey counting{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};  // bytes 00..0f
  const SipKey mixed{0x78695a4b3c2d1e0fULL, 0xf0e1d2c3b4a59687ULL};     // 0f1e2d3c..e1f0
  const SipCase cases[] = {
      {"zero", zero, "", 0xd1fba762150c532cULL, 0x1e924b9d737700d7ULL},
      {"zero", zero, "a", 0x407448d2b89b1813ULL, 0x96c20860cd93a249ULL},
      {"zero", zero, counting_bytes(7), 0x2f098ab0c751325aULL, 0xb3d67eaf2c11480bULL},
      {"zero", zero, counting_bytes(8), 0xead411e67ebe2eeaULL, 0xc72b1c24fc2f7938ULL},
      {"zero", zero, counting_bytes(15), 0xf30eb725bb91c9eaULL, 0xd0567cd44e891363ULL},
      {"zero", zero, nanos_bytes(), 0x820538ed3692459fULL, 0x5c404c54182fc575ULL},
      {"counting", counting, "", 0xabac0158050fc4dcULL, 0x726fdb47dd0e0e31ULL},
      {"counting", counting, "a", 0x1c2697ab786a6237ULL, 0x2ba3e8e9a71148caULL},
      {"counting", counting, counting_bytes(7), 0xd3927d989bb11140ULL, 0xab0200f58b01d137ULL},
      {"counting", counting, counting_bytes(8), 0x369095118d299a8eULL, 0x93f5f5799a932462ULL},
      // The SipHash-2-4 value here is the example of the algorithm's paper.
      {"counting", counting, counting_bytes(15), 0xd320d86d2a519956ULL, 0xa129ca6149be45e5ULL},
      {"counting", counting, nanos_bytes(), 0x9a26d42752183e98ULL, 0xceb8021161cef5a2ULL},
      {"mixed", mixed, "", 0x13e6c5127ea761a3ULL, 0x468a0a1293db6e80ULL},
      {"mixed", mixed, "a", 0x9df02fbb228eab28ULL, 0xde48175da839b40cULL},
      {"mixed", mixed, counting_bytes(7), 0xcae0008cf17b8ad8ULL, 0x11f61d92cf212ba5ULL},
      {"mixed", mixed, counting_bytes(8), 0x192fd36bb3122592ULL, 0xfe0531abca051f3aULL},
      {"mixed", mixed, counting_bytes(15), 0x96e80d973603343aULL, 0x1a0eaaacb885f8d5ULL},
      {"mixed", mixed, nanos_bytes(), 0x32ab2b49ef6a4e0dULL, 0x0c2a15b26023a708ULL},
  };
  for (const SipCase& c : cases) {
    SCOPED_TRACE(std::string(c.key_name) + " key, " + std::to_string(c.message.size()) + " bytes");
    EXPECT_EQ(siphash13(c.key, c.message), c.siphash13);
    EXPECT_EQ(siphash24(c.key, c.message), c.siphash24);
  }
}

}  // namespace
}  // namespace pardex
