// Detached threads on Windows: CreateThread with the stack size as a reservation.
#include <windows.h>

#include <memory>

#include "base_names.h"
#include "pardex/thread_start.h"

namespace pardex {
namespace {

DWORD WINAPI run_body(LPVOID raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return 0;
}

}  // namespace

bool start_detached_thread(std::function<void()> body, std::string& error,
                           std::size_t stack_bytes) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, stack_bytes, run_body, owned.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    error = last_error_text();
    return false;
  }
  owned.release();  // the new thread owns the body now
  CloseHandle(thread);
  return true;
}

}  // namespace pardex
