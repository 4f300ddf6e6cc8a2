// The platform socket layer on 127.0.0.1: exclusive listeners, connect and receive
// time-outs, error texts, and the two kinds of shutdown.
#include "velmora/socket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "socket_test.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::connect_pair;
using testing::ConnectedPair;
using testing::inheritable;
using testing::is_os_error_text;
using testing::listen_on_free_port;
using testing::port_of;

// The first listener holds its port exclusively, so a second bind on it must fail with an
// operating-system error text; once the first is closed the same port can be taken again.
TEST(Socket, SecondListenerOnTheSamePortFails) {
  Socket first = listen_on_free_port();
  std::uint16_t port = port_of(first);
  // port_of returns 0 when local_port fails, so this guards against testing against port 0.
  ASSERT_NE(port, 0);

  Result<Socket> second = listen_loopback(port, 16);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(is_os_error_text(second.error())) << second.error();

  // Once the first listener is gone the port can be taken again.
  first.close();
  Result<Socket> third = listen_loopback(port, 16);
  EXPECT_TRUE(third.ok()) << third.error();
}

// Closing the listener leaves a port with nothing listening, so connect must fail within the 1000
// ms limit and report an operating-system error text.
TEST(Socket, ConnectToAClosedPortFails) {
  Socket listener = listen_on_free_port();
  std::uint16_t port = port_of(listener);
  listener.close();

  Result<Socket> connected = connect_loopback(port, 1000ms);
  ASSERT_FALSE(connected.ok());
  EXPECT_TRUE(is_os_error_text(connected.error())) << connected.error();
}

TEST(Socket, BytesTravelBothWaysAndShutdownEndsTheStream) {
  std::optional<ConnectedPair> pair = connect_pair();
  ASSERT_TRUE(pair);
  auto& [listener, client, server] = *pair;
  // The 5 s receive limits turn a hang in this test into a failure.
  ASSERT_TRUE(set_receive_timeout(client, 5s).ok());
  ASSERT_TRUE(set_receive_timeout(server, 5s).ok());

  // The 300000 bytes cycle through a to z, so a lost, repeated or reordered chunk changes the
  // string; receiving it takes many receive_some calls through the 4096-byte buffer.
  std::string big(300000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The sender runs on its own thread so the loop below drains the connection while send_all may
  // block on a full socket buffer.
  std::thread sender([&] { EXPECT_TRUE(send_all(client, big).ok()); });
  std::string received;
  char buffer[4096];
  while (received.size() < big.size()) {
    Result<std::size_t> got = receive_some(server, buffer, sizeof buffer);
    ASSERT_TRUE(got.ok()) << got.error();
    // A 0 here would be the end of the stream, which must not come before every byte has arrived.
    ASSERT_GT(got.value(), 0u);
    received.append(buffer, got.value());
  }
  sender.join();
  EXPECT_EQ(received, big);

  // After shutdown_send the peer reads the end of the stream, and can still answer.
  shutdown_send(client);
  Result<std::size_t> end = receive_some(server, buffer, sizeof buffer);
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_EQ(end.value(), 0u);
  ASSERT_TRUE(send_all(server, "late").ok());
  Result<std::size_t> late = receive_some(client, buffer, sizeof buffer);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(std::string(buffer, late.value()), "late");

  // Ending both directions on the server also ends its sending, so the client now reads 0, the end
  // of the stream.
  shutdown_both(server);
  Result<std::size_t> closed = receive_some(client, buffer, sizeof buffer);
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(closed.value(), 0u);
}

TEST(Socket, ReceiveTimesOutWhenNothingArrives) {
  std::optional<ConnectedPair> pair = connect_pair();
  ASSERT_TRUE(pair);
  auto& [listener, client, server] = *pair;

  // Nothing is ever sent to the client, so after 100 ms the receive fails with an error text
  // instead of returning 0.
  ASSERT_TRUE(set_receive_timeout(client, 100ms).ok());
  char buffer[16];
  Result<std::size_t> got = receive_some(client, buffer, sizeof buffer);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(is_os_error_text(got.error())) << got.error();
}

TEST(Socket, SendToAClosedPeerFailsWithoutEndingTheProcess) {
  std::optional<ConnectedPair> pair = connect_pair();
  ASSERT_TRUE(pair);
  pair->server.close();
  Socket& client = pair->client;
  // The peer has closed; repeated sends soon fail (a reset), and no signal ends the test.
  std::string chunk(65536, 'z');
  // Starting from success makes the loop run at least once; it stops at the first failed send or
  // after 100 chunks, 100 × 65536 = 6553600 bytes, with 1 ms between sends for the reset to come
  // back.
  Status sent = Status::success();
  for (int i = 0; i < 100 && sent.ok(); ++i) {
    sent = send_all(client, chunk);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(is_os_error_text(sent.error())) << sent.error();
}

// inheritable is implemented per platform, from the close-on-exec flag or the handle's inherit
// flag.
TEST(Socket, ChildProcessesInheritNoSocket) {
  std::optional<ConnectedPair> pair = connect_pair();
  ASSERT_TRUE(pair);
  auto& [listener, client, server] = *pair;
  EXPECT_FALSE(inheritable(listener));
  EXPECT_FALSE(inheritable(client));
  EXPECT_FALSE(inheritable(server));
}

// Move construction and move assignment each leave the source invalid and the target holding the
// same native handle; release gives up ownership without closing, so wrapping the returned handle
// again yields a socket whose bound port can still be read.
TEST(Socket, MovedSocketOwnsTheHandleOnce) {
  Socket listener = listen_on_free_port();
  Socket::Native native = listener.native();
  Socket moved(std::move(listener));
  EXPECT_FALSE(listener.valid());
  EXPECT_EQ(moved.native(), native);
  Socket assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.valid());
  EXPECT_EQ(assigned.native(), native);
  Socket::Native released = assigned.release();
  EXPECT_FALSE(assigned.valid());
  Socket again(released);
  EXPECT_TRUE(port_of(again) != 0);
}

}  // namespace
}  // namespace velmora
