// Fatal stop on Windows: the report line on stderr, then fail-fast, status 0xC0000409.
#include <windows.h>

#include <cstdio>

#include "pardex/fatal.h"

namespace pardex {

void fatal_stop(std::string_view text, std::string_view description) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(),
               static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): mingw has no intrinsic, so raise it as the
  // compiler would (int 0x29 with the code in ecx).
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  TerminateProcess(GetCurrentProcess(), 0xC0000409);
  __builtin_unreachable();
}

}  // namespace pardex
