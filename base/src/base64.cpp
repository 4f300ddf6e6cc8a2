// Strict base64 decoding of the receipt text that POST /print carries.
#include "velmora/base64.h"

#include <cstdint>

namespace velmora {
namespace {

// The 6-bit value of a standard-alphabet character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string filter_base64_chars(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (sextet(c) >= 0 || c == '=') kept.push_back(c);
  }
  return kept;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += 4) {
    const bool last_group = start + 4 == text.size();
    std::uint32_t bits = 0;
    int data_chars = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[start + i];
      if (c == '=') {
        // Padding only in the last group, after two or three data characters, and
        // followed by nothing but padding.
        if (!last_group || i < 2) return std::nullopt;
        for (std::size_t rest = i; rest < 4; ++rest) {
          if (text[start + rest] != '=') return std::nullopt;
        }
        break;
      }
      const int value = sextet(c);
      if (value < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      ++data_chars;
    }
    switch (data_chars) {
      case 4:
        bytes.push_back(static_cast<char>((bits >> 16) & 0xFF));
        bytes.push_back(static_cast<char>((bits >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(bits & 0xFF));
        break;
      case 3:  // 18 bits: two bytes, the low 2 bits must be zero
        if ((bits & 0x3) != 0) return std::nullopt;
        bytes.push_back(static_cast<char>((bits >> 10) & 0xFF));
        bytes.push_back(static_cast<char>((bits >> 2) & 0xFF));
        break;
      case 2:  // 12 bits: one byte, the low 4 bits must be zero
        if ((bits & 0xF) != 0) return std::nullopt;
        bytes.push_back(static_cast<char>((bits >> 4) & 0xFF));
        break;
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace velmora
