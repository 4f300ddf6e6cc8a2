// The socket layer's Linux side: descriptors closed on exec, and a listener that binds again
// while connections of an earlier one linger.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>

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
using testing::connect_pair;
using testing::ConnectedPair;
using testing::port_of;

// Windows, with exclusive address use, keeps the port while connections linger.
TEST(Socket, ListenerRebindsWhileEarlierConnectionsLinger) {
  std::optional<ConnectedPair> pair = connect_pair();
  ASSERT_TRUE(pair);
  auto& [listener, client, server] = *pair;
  std::uint16_t port = port_of(listener);
  // The side that closes first keeps the address in TIME_WAIT.
  server.close();
  char byte;
  ASSERT_TRUE(set_receive_timeout(client, 5s).ok());
  (void)receive_some(client, &byte, 1);  // only waits for the close to arrive
  client.close();
  listener.close();

  Result<Socket> again = listen_loopback(port, 16);
  EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace velmora
