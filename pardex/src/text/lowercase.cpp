// Full Unicode lower-casing over generated tables (see pardex/tools/gen_lowercase.py).
#include "text/lowercase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base_names.h"

namespace pardex {
namespace {

struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;  // 1, or 2 for alternating capital and small letters
};

struct LowerSpecial {
  char32_t code;
  const char* utf8;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "lowercase_tables.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr const char* kFinalSigmaUtf8 = "\xcf\x82";  // U+03C2

// One decoded unit of the input: a scalar value, or a byte that is not valid UTF-8.
struct Unit {
  char32_t code;
  bool raw_byte;
};

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t code) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), code,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  if (it == std::begin(ranges)) return false;
  --it;
  return code <= it->last;
}

bool is_cased(const Unit& unit) {
  return !unit.raw_byte && in_ranges(kCasedRanges, unit.code);
}
bool is_case_ignorable(const Unit& unit) {
  return !unit.raw_byte && in_ranges(kCaseIgnorableRanges, unit.code);
}

char32_t simple_lower(char32_t code) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), code,
                             [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(kLowerRuns)) return code;
  --it;
  if (code > it->last || (code - it->first) % it->stride != 0) return code;
  return static_cast<char32_t>(static_cast<std::int32_t>(code) + it->delta);
}

const char* special_lower(char32_t code) {
  for (const auto& entry : kLowerSpecial) {
    if (entry.code == code) return entry.utf8;
  }
  return nullptr;
}

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = utf8::decode(text, pos, code);
    if (length == 0) {
      units.push_back({static_cast<unsigned char>(text[pos]), true});
      ++pos;
    } else {
      units.push_back({static_cast<char32_t>(code), false});
      pos += length;
    }
  }
  return units;
}

// A capital sigma ends a word when a cased letter comes before it and none after it, with
// case-ignorable characters (apostrophes, combining marks) skipped on both sides.
bool is_final_sigma(const std::vector<Unit>& units, std::size_t at) {
  // Some characters are both cased and case-ignorable (modifier letters); cased wins.
  bool cased_before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (is_cased(units[i])) {
      cased_before = true;
      break;
    }
    if (!is_case_ignorable(units[i])) break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < units.size(); ++i) {
    if (is_cased(units[i])) return false;
    if (!is_case_ignorable(units[i])) break;
  }
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  const std::vector<Unit> units = decode(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& unit = units[i];
    if (unit.raw_byte) {
      out += static_cast<char>(unit.code);
    } else if (unit.code == kCapitalSigma && is_final_sigma(units, i)) {
      out += kFinalSigmaUtf8;
    } else if (const char* special = special_lower(unit.code)) {
      out += special;
    } else {
      pardex::utf8::append(out, simple_lower(unit.code));
    }
  }
  return out;
}

}  // namespace pardex
