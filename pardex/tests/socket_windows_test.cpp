// The socket layer on Windows: handles that child processes inherit. With exclusive address use
// Windows keeps a port while connections closed on it linger, so a listener cannot take it
// again then as it can on POSIX.
#include <winsock2.h>
// after Winsock 2
#include <windows.h>

#include <gtest/gtest.h>

#include "socket_test.h"

namespace pardex::testing {

bool inheritable(const Socket& socket) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket.native()), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace pardex::testing
