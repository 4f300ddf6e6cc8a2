// What the agent's tests need of the platform where portable test code cannot reach it:
// counting the process's threads, the form of file names, a listener made without address
// reuse, and the limit on open descriptors. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base_names.h"

namespace pardex::testing {

// The number of this process's threads, where tests can count them (Linux, through
// /proc/self/task); nothing elsewhere.
std::optional<std::size_t> count_threads();

// Whether the platform's own file names are UTF-16 (Windows) rather than bytes (Linux).
bool file_names_are_utf16();

// A listener on 127.0.0.1:port made as a program does that never asks for address reuse. On
// Linux a connection that it closes first then keeps the port from every new listener while
// the connection lingers in TIME_WAIT, whatever options the new listener sets. Throws when the
// port cannot be held.
Socket listen_without_address_reuse(std::uint16_t port);

// The process's limit on open descriptors, where the platform has one (not on Windows).
struct DescriptorLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
};
std::optional<DescriptorLimit> descriptor_limit();
// Sets the soft limit; false when that failed or the platform has none.
bool set_soft_descriptor_limit(std::uint64_t soft);

}  // namespace pardex::testing
