// The system's own socket calls on Windows, for tests that make sockets below the agent's
// socket layer: Winsock's BSD calls and what differs from POSIX around them.
#pragma once

#include <winsock2.h>
// after Winsock 2
#include <windows.h>

#include <stdexcept>

namespace pardex::testing {

using RawSocket = SOCKET;
inline constexpr RawSocket kInvalidRawSocket = INVALID_SOCKET;

// Winsock is started before its first call; each start is matched by the process's end.
inline void start_raw_sockets() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
}

}  // namespace pardex::testing
