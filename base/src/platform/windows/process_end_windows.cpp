// Ending the process at once on Windows: fail-fast, status 0xC0000409.
#include <windows.h>

#include "process_end.h"

namespace velmora {

void end_process_fast() {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): mingw has no intrinsic, so raise it as the
  // compiler would (int 0x29 with the code in ecx).
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  TerminateProcess(GetCurrentProcess(), 0xC0000409);
  __builtin_unreachable();
}

}  // namespace velmora
