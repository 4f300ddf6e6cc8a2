// Text crossing the Windows API boundary: UTF-16 from Windows to UTF-8, and back.
#include "velmora/wide_text.h"

#include <windows.h>

#include <cwchar>

#include "velmora/utf8.h"

namespace velmora {
namespace {

// Converts between UTF-16 and UTF-8 for the Windows API. wide_to_string walks the code units and
// joins a high surrogate with the low one after it into one code point, writing U+FFFD for any
// surrogate left unpaired. is_valid_utf16 applies the same pairing rule but rejects such text.
// string_to_wide leaves the whole conversion to MultiByteToWideChar, sizing its output with a
// first call.
bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string wide_to_string(const wchar_t* text) {
  if (text == nullptr) return {};
  return wide_to_string(std::wstring_view(text, std::wcslen(text)));
}

std::string wide_to_string(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The mask keeps each value a 16-bit code unit, whatever the signedness of wchar_t.
    unsigned unit = static_cast<unsigned>(text[i]) & 0xFFFF;
    if (is_high_surrogate(unit) && i + 1 < text.size() &&
        is_low_surrogate(static_cast<unsigned>(text[i + 1]) & 0xFFFF)) {
      unsigned low = static_cast<unsigned>(text[i + 1]) & 0xFFFF;
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      utf8::append(out, 0xFFFD);
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned unit = static_cast<unsigned>(text[i]) & 0xFFFF;
    if (is_high_surrogate(unit)) {
      if (i + 1 >= text.size() || !is_low_surrogate(static_cast<unsigned>(text[i + 1]) & 0xFFFF))
        return false;
      // Skips the low half of the pair just checked.
      ++i;
    } else if (is_low_surrogate(unit)) {
      return false;
    }
  }
  return true;
}

std::wstring string_to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // When the size query fails, the result is the empty text, the same as for empty input.
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
  return wide;
}

}  // namespace velmora
