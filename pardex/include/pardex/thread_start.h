// Starting detached threads with a given stack reservation. The agent starts one thread per
// request; a small stack (the Windows default of 2 MiB) lets the C library reuse stacks
// instead of mapping a new one for every request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pardex {

inline constexpr std::size_t kDefaultThreadStack = std::size_t{2} * 1024 * 1024;

// Starts `body` on a new detached thread. Returns false, with the operating system's error
// text in `error`, when no thread could be started; the body has then not run.
bool start_detached_thread(std::function<void()> body, std::string& error,
                           std::size_t stack_bytes = kDefaultThreadStack);

}  // namespace pardex
