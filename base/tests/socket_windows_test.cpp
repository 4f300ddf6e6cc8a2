// The socket layer's Windows side: whether a socket handle is inherited by child processes.
// (A listener there keeps its port while connections linger, so the rebinding check is
// Linux's alone.)
#include <windows.h>

#include <gtest/gtest.h>

#include "socket_test.h"

namespace velmora::testing {

bool inheritable(const Socket& socket) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket.native()), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace velmora::testing
