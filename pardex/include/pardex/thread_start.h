// Starting detached threads with a given stack reservation. The agent starts one thread per
// request; a small stack (the Windows default of 2 MiB) lets the C library reuse stacks
// instead of mapping a new one for every request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pardex {

inline constexpr std::size_t kDefaultThreadStack = std::size_t{2} * 1024 * 1024;

// The HTTP server's connection threads only parse request heads and move bytes through
// heap buffers; their deepest calls (the parser, the reply writer, the socket calls) use a few
// KiB. A thread stays for every open connection, so their stacks are kept small: a thousand
// idle connections reserve 256 MiB instead of 8 GiB.
inline constexpr std::size_t kConnectionThreadStack = std::size_t{256} * 1024;

// Starts `body` on a new detached thread. Returns false, with the operating system's error
// text in `error`, when no thread could be started; the body has then not run.
bool start_detached_thread(std::function<void()> body, std::string& error,
                           std::size_t stack_bytes = kDefaultThreadStack);

// The signature of start_detached_thread, for callers that let tests refuse thread starts.
using ThreadStarter = bool (*)(std::function<void()> body, std::string& error,
                               std::size_t stack_bytes);

}  // namespace pardex
