// Random values written by pyjson and read back by the JSON reader come back equal, number kinds
// and the sign of zero included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base_names.h"
#include "json/json_reader.h"
#include "pardex/pyjson.h"

namespace pardex {
namespace {

// Draws random Json trees from a seeded mt19937_64, so one seed gives the same values in the same
// order on every run.
class RandomJson {
 public:
  explicit RandomJson(std::uint64_t seed) : rng_(seed) {}

  // In the switch, 0 to 5 are scalars, 6 an array and any other number an object; depth 0 draws
  // only 6 or 7, and from depth 5 on pick(6) leaves out both containers.
  Json value(int depth) {
    // The top is a container; below it every kind, and containers end at depth 5.
    const int kind = depth == 0 ? 6 + pick(2) : pick(depth >= 5 ? 6 : 8);
    switch (kind) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 1;
      case 2:
        return unsigned_number();
      case 3:
        return negative_number();
      case 4:
        return double_number();
      case 5:
        return text();
      case 6: {
        Json array = Json::array();
        // pick(6) gives 0 to 5 elements, so empty containers occur.
        for (int i = pick(6); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        // A repeated random key overwrites the earlier member, so an object can end up with fewer
        // members than were drawn.
        for (int i = pick(6); i > 0; --i) object[text()] = value(depth + 1);
        return object;
      }
    }
  }

 private:
  // Uniform over 0 to count - 1; count must be at least 1.
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(rng_); }

  // Small values, values within 2 of the maximum, and random bits shifted right by 0 to 63 to
  // spread the magnitudes.
  std::uint64_t unsigned_number() {
    switch (pick(3)) {
      case 0:
        return static_cast<std::uint64_t>(pick(1000));
      case 1:
        return std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(pick(3));
      default:
        return rng_() >> pick(64);
    }
  }

  std::int64_t negative_number() {
    if (pick(4) == 0) return std::numeric_limits<std::int64_t>::min();
    // A shift of 1 to 63 keeps the magnitude below 2^63, so the negation cannot overflow, and the
    // | 1 keeps it from being zero, so the result is always below zero.
    const std::uint64_t magnitude = (rng_() >> (1 + pick(63))) | 1;
    return -static_cast<std::int64_t>(magnitude);
  }

  double double_number() {
    switch (pick(4)) {
      case 0: {
        // Both zeros, the smallest subnormal and smallest normal double, the largest finite
        // double, and whole and fractional values of several sizes.
        const double specials[] = {0.0,
                                   -0.0,
                                   1.0,
                                   0.1,
                                   1e15,
                                   1e16,
                                   0.00001,
                                   1e-6,
                                   5e-324,
                                   std::numeric_limits<double>::max(),
                                   2.2250738585072014e-308,
                                   9999999999999998.0};
        // The sizeof ratio gives the element count, 12, so pick covers every special.
        return specials[pick(sizeof specials / sizeof specials[0])];
      }
      case 1:
        // Whole values, which must keep their fraction in the text.
        return static_cast<double>(pick(1'000'000)) * (pick(2) ? 1.0 : -1.0);
      case 2:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      default:
        // Any finite bit pattern: every exponent, subnormals included.
        for (;;) {
          const std::uint64_t bits = rng_();
          double number;
          std::memcpy(&number, &bits, sizeof number);
          if (std::isfinite(number)) return number;
        }
    }
  }

  // 0 to 7 code points from five ranges that skip the surrogates U+D800 to U+DFFF, so each one can
  // be written as UTF-8.
  std::string text() {
    std::string out;
    for (int i = pick(8); i > 0; --i) {
      std::uint32_t code_point;
      switch (pick(5)) {
        case 0:  // control characters, quote, backslash, "/" and DEL
          // The literal holds 12 characters, all below 0x80, so pick(12) reaches each one and
          // converting the char gives its code point.
          code_point = "\x01\x08\x09\x0a\x0c\x0d\x1b\x1f\"\\/\x7f"[pick(12)];
          break;
        case 1:
          // 0x20 + pick(0x5F) spans 0x20 to 0x7E, the printable ASCII range.
          code_point = static_cast<std::uint32_t>(0x20 + pick(0x5F));
          break;
        case 2:
          code_point = static_cast<std::uint32_t>(0x80 + pick(0xD800 - 0x80));
          break;
        case 3:
          code_point = static_cast<std::uint32_t>(0xE000 + pick(0x10000 - 0xE000));
          break;
        default:
          code_point = static_cast<std::uint32_t>(0x10000 + pick(0x110000 - 0x10000));
          break;
      }
      utf8::append(out, code_point);
    }
    // One string in ten ends with a NUL, to check that embedded NULs come back.
    if (pick(10) == 0) out.push_back('\0');
    return out;
  }

  std::mt19937_64 rng_;
};

// Equality that also demands the same number kind and the same bits of every double.
::testing::AssertionResult same(const Json& a, const Json& b) {
  // Kinds must match first, so an unsigned 1 and a float 1.0 count as different.
  if (a.type() != b.type()) {
    return ::testing::AssertionFailure() << a.dump() << " and " << b.dump() << " differ in kind";
  }
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      // The bits are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
      if (std::memcmp(&x, &y, sizeof x) != 0) {
        return ::testing::AssertionFailure() << x << " came back as " << y;
      }
      return ::testing::AssertionSuccess();
    }
    case Json::value_t::array:
      if (a.size() != b.size()) return ::testing::AssertionFailure() << "array sizes differ";
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (auto result = same(a[i], b[i]); !result) return result;
      }
      return ::testing::AssertionSuccess();
    case Json::value_t::object: {
      if (a.size() != b.size()) return ::testing::AssertionFailure() << "object sizes differ";
      // Members are compared pairwise in iteration order, so their order must come back too, keys
      // included.
      auto it = b.items().begin();
      for (const auto& [key, member] : a.items()) {
        if (key != it.key()) return ::testing::AssertionFailure() << key << " vs " << it.key();
        if (auto result = same(member, it.value()); !result) return result;
        ++it;
      }
      return ::testing::AssertionSuccess();
    }
    default:
      // The other kinds fall back on Json's own equality.
      if (a != b) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
      return ::testing::AssertionSuccess();
  }
}

TEST(JsonRoundTrip, RandomValuesComeBackEqual) {
  RandomJson random(20261212);
  // Each of 3000 values is written both with and without ensure_ascii, read back, and written
  // again.
  for (int i = 0; i < 3000; ++i) {
    const Json original = random.value(0);
    for (bool ensure_ascii : {false, true}) {
      const std::string text = pyjson::dumps(original, ensure_ascii);
      Result<Json> read = parse_json(text);
      ASSERT_TRUE(read.ok()) << text << "\n" << read.error();
      ASSERT_TRUE(same(original, read.value())) << text;
      // Written again, the text is the same.
      ASSERT_EQ(pyjson::dumps(read.value(), ensure_ascii), text);
    }
  }
}

}  // namespace
}  // namespace pardex
