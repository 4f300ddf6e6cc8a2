// Text crossing the Windows API boundary: UTF-16 from Windows to UTF-8, and back. Built for
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A NUL-terminated UTF-16 text as UTF-8; null gives the empty text. Unpaired surrogates become
// U+FFFD.
std::string wide_to_string(const wchar_t* text);

// The same for a counted UTF-16 text, which may hold unpaired surrogates.
std::string wide_to_string(std::wstring_view text);

// True when the UTF-16 text holds no unpaired surrogate.
bool is_valid_utf16(std::wstring_view text);

// UTF-8 as UTF-16; the result's c_str() is the NUL-terminated form Windows calls take.
std::wstring string_to_wide(std::string_view text);

}  // namespace velmora
