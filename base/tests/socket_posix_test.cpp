// The socket layer's Linux side: descriptors closed on exec, and a listener that binds again
// while connections of an earlier one linger.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "socket_test.h"

namespace velmora {
namespace testing {

bool inheritable(const Socket& socket) {
  int flags = fcntl(static_cast<int>(socket.native()), F_GETFD);
  EXPECT_GE(flags, 0);
  return (flags & FD_CLOEXEC) == 0;
}

}  // namespace testing

namespace {

using namespace std::chrono_literals;
using testing::listen_on_free_port;
using testing::port_of;

// Windows, with exclusive address use, keeps the port while connections linger.
TEST(Socket, ListenerRebindsWhileEarlierConnectionsLinger) {
  Socket listener = listen_on_free_port();
  std::uint16_t port = port_of(listener);
  Result<Socket> client = connect_loopback(port, 1000ms);
  ASSERT_TRUE(client.ok()) << client.error();
  Result<Socket> server = accept_connection(listener);
  ASSERT_TRUE(server.ok()) << server.error();
  // The side that closes first keeps the address in TIME_WAIT.
  server.value().close();
  char byte;
  ASSERT_TRUE(set_receive_timeout(client.value(), 5s).ok());
  (void)receive_some(client.value(), &byte, 1);  // only waits for the close to arrive
  client.value().close();
  listener.close();

  Result<Socket> again = listen_loopback(port, 16);
  EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace velmora
