// The time-outs that the running agent serves with, read without waiting for them: the real
// server loop runs in this process, so the server's end of a test client's connection is found
// among the process's descriptors and its socket options show what the server's threads set.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "loopback_listener.h"
#include "raw_http_client.h"
#include "server_loop_test.h"

namespace pardex {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::RunningLoop;
using velmora::testing::free_port;
using velmora::testing::RawClient;

std::optional<sockaddr_in> address_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  const int got = peer ? getpeername(fd, raw, &size) : getsockname(fd, raw, &size);
  if (got != 0 || address.sin_family != AF_INET) return std::nullopt;
  return address;
}

// The descriptor whose local port is the client's peer port and whose peer port is the
// client's local port.
std::optional<int> server_end_of(int client) {
  const std::optional<sockaddr_in> client_local = address_of(client, false);
  const std::optional<sockaddr_in> client_peer = address_of(client, true);
  if (!client_local || !client_peer) return std::nullopt;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    const int fd = std::atoi(entry->path().filename().c_str());
    const std::optional<sockaddr_in> local = address_of(fd, false);
    const std::optional<sockaddr_in> peer = address_of(fd, true);
    if (local && peer && local->sin_port == client_peer->sin_port &&
        peer->sin_port == client_local->sin_port) {
      return fd;
    }
  }
  return std::nullopt;
}

milliseconds timeout_option(int fd, int option) {
  timeval value{};
  socklen_t size = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, option, &value, &size) != 0) return -1ms;
  return std::chrono::seconds(value.tv_sec) +
         std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(value.tv_usec));
}

// The option's value once `wanted` holds for it, or its last value after 10 s: the server's
// threads set it some time after the client's step.
milliseconds settled_option(int fd, int option, const std::function<bool(milliseconds)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  milliseconds value = timeout_option(fd, option);
  while (!wanted(value) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    value = timeout_option(fd, option);
  }
  return value;
}

std::function<bool(milliseconds)> is(milliseconds expected) {
  return [expected](milliseconds value) { return value == expected; };
}

// One connection through a request that the route reads the body of: the wait for a head,
// for the rest of a started head, for each piece of the body, and for each send of a reply.
TEST(AgentTimeouts, TheServedConnectionWaitsWithTheProductTimes) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  RawClient client(port);
  ASSERT_TRUE(client.connected()) << client.error();
  std::optional<int> found;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(found = server_end_of(client.socket().native())) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(found) << "the server's end of the connection";
  const int server_end = *found;

  EXPECT_EQ(settled_option(server_end, SO_SNDTIMEO, is(30s)), 30s) << "reply send";
  EXPECT_EQ(settled_option(server_end, SO_RCVTIMEO, is(120s)), 120s) << "idle, before a head";

  ASSERT_TRUE(client.send("POST /offline/keep HTTP/1.1\r\n"));
  const milliseconds head_left = settled_option(
      server_end, SO_RCVTIMEO, [](milliseconds value) { return value > 25s && value <= 30s; });
  EXPECT_GT(head_left, 25s) << "what is left of the head time";
  EXPECT_LE(head_left, 30s) << "what is left of the head time";

  // The head is whole; of its body only the first piece has come.
  ASSERT_TRUE(client.send("Host: 127.0.0.1\r\nContent-Length: 12\r\n\r\n{\"id\""));
  EXPECT_EQ(settled_option(server_end, SO_RCVTIMEO, is(120s)), 120s) << "the next body piece";

  // The wait was the route's: it reads the whole body once the rest comes.
  ASSERT_TRUE(client.send(": \"k1\"}"));
  std::optional<velmora::testing::RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->head.rfind("HTTP/1.1 400 ", 0), 0u) << reply->head;
  EXPECT_NE(reply->body.find("body kerak"), std::string::npos) << reply->body;
}

}  // namespace
}  // namespace pardex
