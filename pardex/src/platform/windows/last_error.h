// Operating-system error texts on Windows: the system's message, then " (os error N)".
#pragma once

#include <windows.h>

#include <string>

namespace pardex {

// The error text for a Windows error code (with FACILITY_NT_BIT set: an NTSTATUS from
// NTDLL's message table).
std::string os_error_text(DWORD code);

// The error text for the calling thread's last error (GetLastError).
std::string last_error_text();

}  // namespace pardex
