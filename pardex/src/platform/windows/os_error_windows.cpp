// Error texts of Windows: FormatMessageW's message for a system error code (NTSTATUS codes
// from NTDLL's message table), converted to UTF-8.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "os_error.h"

namespace pardex {
namespace {

// A code with this bit set is an NTSTATUS whose text is in NTDLL's message table, not the
// system's.
constexpr DWORD kFacilityNtBit = 0x10000000;

// Strict UTF-16 to UTF-8; none when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(const wchar_t* units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == count) return std::nullopt;
      std::uint32_t low = static_cast<std::uint16_t>(units[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // A high unit 0xD800..0xDBFF must be followed by a low unit 0xDC00..0xDFFF, and the pair
      // joins into one code point. For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    // Each code point becomes one to four UTF-8 bytes, depending on its range. For example, 0xE9
    // is below 0x800 and becomes 0xC3, 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

int last_os_error() {
  return static_cast<int>(GetLastError());
}

std::string os_error_text(int code) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD message_id = static_cast<DWORD>(code);
  HMODULE module = nullptr;
  // With the bit set and NTDLL loaded, the lookup moves to NTDLL's table with the bit cleared. If
  // NTDLL is not found, the full code goes to the system table instead.
  if (message_id & kFacilityNtBit) {
    module = GetModuleHandleW(L"NTDLL.DLL");
    if (module != nullptr) {
      flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
      message_id &= ~kFacilityNtBit;
    }
  }
  wchar_t buffer[2048];
  DWORD length = FormatMessageW(flags, module, message_id, 0, buffer, 2048, nullptr);
  // The number shown is the caller's code as a signed int, unchanged by the bit clearing.
  std::string number = std::to_string(code);
  if (length == 0) {
    return "OS Error " + number + " (FormatMessageW() returned error " +
           std::to_string(static_cast<int>(GetLastError())) + ")";
  }
  std::optional<std::string> message = utf16_to_utf8(buffer, length);
  if (!message) return "OS Error " + number + " (FormatMessageW() returned invalid UTF-16)";
  while (!message->empty() && (message->back() == ' ' || message->back() == '\t' ||
                               message->back() == '\r' || message->back() == '\n')) {
    message->pop_back();
  }
  return *message + " (os error " + number + ")";
}

}  // namespace pardex
