// Small UTF-8 text helpers shared by the agent's routes.
#include "text/text.h"

#include <cstdint>

#include "base_names.h"

namespace pardex {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    if (static_cast<unsigned char>(bytes[index]) < 0x80) {
      ++index;
      continue;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = utf8::decode(bytes, index, code_point);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Every byte that is not a continuation byte starts a new character.
    if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(text.substr(0, index));
      ++chars;
    }
  }
  return std::string(text);
}

}  // namespace pardex
