// Operating-system error texts on Windows: FormatMessageW's message, then " (os error N)".
#include <windows.h>

#include <cstdint>
#include <string_view>

#include "velmora/system_error_text.h"
#include "velmora/wide_text.h"

namespace velmora {
namespace {

// Looks up an operating-system error message on Windows. Codes with the NT facility bit are looked
// up in NTDLL's message table with that bit cleared, and all other codes in the system table. The
// message is trimmed of trailing white space and checked for unpaired surrogates before it becomes
// UTF-8. When FormatMessageW fails, or gives invalid UTF-16, the text names the code and that
// failure instead of a message.
constexpr DWORD kFacilityNtBit = 0x10000000;
constexpr DWORD kMessageBufferUnits = 2048;

// Units stripped from the end of a message: ASCII white space and the Unicode space separators and
// line breaks, U+2000 to U+200A among them.
bool is_white_space(wchar_t unit) {
  switch (unit) {
    case L'\t':
    case L'\n':
    case 0x0B:
    case 0x0C:
    case L'\r':
    case L' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

// Printed as a signed 32-bit value, so 0xC0000005 reads as -1073741819.
std::string signed_code(DWORD code) {
  return std::to_string(static_cast<std::int32_t>(code));
}

}  // namespace

std::string os_error_text(int error_code) {
  const DWORD code = static_cast<DWORD>(error_code);
  // An NTSTATUS is looked up only in NTDLL's table: the system table would read it as an
  // unrelated Win32 code.
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  DWORD message_id = code;
  if (code & kFacilityNtBit) {
    module = GetModuleHandleW(L"NTDLL.DLL");
    // If NTDLL is not found, the code is looked up in the system table with the bit still set.
    if (module != nullptr) {
      flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
      message_id = code & ~kFacilityNtBit;
    }
  }

  wchar_t buffer[kMessageBufferUnits] = {};
  DWORD units = FormatMessageW(flags, module, message_id, 0, buffer, kMessageBufferUnits, nullptr);
  if (units == 0) {
    DWORD format_error = GetLastError();
    return "OS Error " + signed_code(code) + " (FormatMessageW() returned error " +
           signed_code(format_error) + ")";
  }
  // FormatMessageW's count excludes the terminating NUL, so the view holds just the message.
  std::wstring_view message(buffer, units);
  while (!message.empty() && is_white_space(message.back())) message.remove_suffix(1);
  if (!is_valid_utf16(message)) {
    return "OS Error " + signed_code(code) + " (FormatMessageW() returned invalid UTF-16)";
  }
  return wide_to_string(message) + " (os error " + signed_code(code) + ")";
}

std::string last_error_text() {
  return os_error_text(static_cast<int>(GetLastError()));
}

}  // namespace velmora
