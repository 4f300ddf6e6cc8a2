// Detached threads on POSIX: pthread_create with an explicit stack size.
#include <pthread.h>

#include <memory>

#include "base_names.h"
#include "pardex/thread_start.h"

namespace pardex {
namespace {

void* run_body(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

bool start_detached_thread(std::function<void()> body, std::string& error,
                           std::size_t stack_bytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (code == 0) code = pthread_create(&thread, &attributes, run_body, owned.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    error = os_error_text(code);
    return false;
  }
  owned.release();  // the new thread owns the body now
  return true;
}

}  // namespace pardex
