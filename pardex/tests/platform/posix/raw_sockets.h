// The system's own socket calls on POSIX, for tests that make sockets below the agent's socket
// layer: the BSD calls and what differs from Winsock around them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pardex::testing {

using RawSocket = int;
inline constexpr RawSocket kInvalidRawSocket = -1;

// Nothing to start before the first call on POSIX.
inline void start_raw_sockets() {}

}  // namespace pardex::testing
