// The server loop on POSIX: connections past a lowered soft descriptor limit (Windows has no
// small per-process limit on sockets).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "loopback_listener.h"
#include "raw_http_client.h"
#include "server_loop_test.h"

namespace pardex {
namespace {

using namespace std::chrono_literals;
using testing::RunningLoop;
using velmora::testing::free_port;
using velmora::testing::RawClient;

TEST(ServerLoop, ConnectionsBeyondTheSoftDescriptorLimitAreServed) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max < 2048) GTEST_SKIP() << "the hard descriptor limit is too low";
  // A soft limit as low as many systems start programs with, relative to the connections.
  rlimit lowered = original;
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  {
    const std::uint16_t port = free_port();
    RunningLoop loop(port);
    ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
    // Each connection takes a descriptor on both ends, all in this process.
    std::vector<RawClient> clients;
    for (int i = 0; i < 300; ++i) {
      RawClient& client = clients.emplace_back(port, 5000ms);
      ASSERT_TRUE(client.connected()) << i << ": " << client.error();
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ASSERT_TRUE(clients[i].send("GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n")) << i;
      ASSERT_EQ(clients[i].read_exactly(12), "HTTP/1.1 404") << i;
    }
    EXPECT_EQ(loop.log().count(), 1u);  // serving never ended
  }
  setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace pardex
