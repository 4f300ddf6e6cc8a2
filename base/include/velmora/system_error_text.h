// Operating-system error texts: the system's message for an error code, then " (os error N)".
// The one place every part of the program takes them from; the message lookup itself lives in
// src/platform/<platform>/system_error_text_<platform>.cpp.
#pragma once

#include <string>
#include <system_error>

namespace velmora {

// The text for a code of this platform: an errno value, or a Windows error code (with
// FACILITY_NT_BIT set: an NTSTATUS from NTDLL's message table).
std::string os_error_text(int code);

// The text for the calling thread's last error: errno, or GetLastError() on Windows.
std::string last_error_text();

// The text of a standard error code: a system-category code as os_error_text gives it; any
// other category with its own message and the same " (os error N)" ending.
std::string error_code_text(const std::error_code& code);

}  // namespace velmora
