// The HTTP server on POSIX, where threads are counted through /proc: connection threads that
// end after their linger, none left behind by stopped servers; and a listener broken under the
// accept loop by a shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http_server_test.h"

namespace pardex::testing {

void break_listener_under_accept(Socket::Native listener) {
  Socket alias(listener);
  shutdown_both(alias);
  alias.release();
}

namespace {

using namespace std::chrono_literals;
using velmora::testing::RawClient;

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The thread count once it has not changed for 200 ms (threads of earlier tests may still be
// on their way out).
std::size_t settled_thread_count() {
  std::size_t before = thread_count();
  for (int calm = 0; calm < 20; ++calm) {
    std::this_thread::sleep_for(10ms);
    std::size_t now = thread_count();
    if (now != before) calm = 0;
    before = now;
  }
  return before;
}

TEST(HttpServer, SpareConnectionThreadsEndAfterTheirLinger) {
  HttpServerOptions options;
  options.spare_thread_linger = 100ms;
  HeldRequests held;
  TestServer server([&](HttpRequest& request) { held.hold(request); }, options);
  AnswerHeldAtEnd answer_at_end{held};
  const std::size_t steady = settled_thread_count();
  {
    // Twelve connections at once, each holding a thread until its answer.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 12; ++i) {
      clients.push_back(std::make_unique<RawClient>(server.port()));
      ASSERT_TRUE(clients.back()->send(get("/" + std::to_string(i))));
    }
    ASSERT_TRUE(held.wait_for(12));
    EXPECT_GE(thread_count(), steady + 8);
    held.answer_all();
    for (auto& client : clients) EXPECT_TRUE(client->read_reply());
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (thread_count() > steady && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(thread_count(), steady);
}

TEST(HttpServer, StoppedServersLeaveNoThreadsBehind) {
  std::size_t before = settled_thread_count();
  std::vector<std::unique_ptr<RawClient>> clients;  // kept open until the end
  for (int round = 0; round < 10; ++round) {
    Result<Socket> listener = listen_loopback(0, 128);
    ASSERT_TRUE(listener.ok()) << listener.error();
    std::uint16_t port = local_port(listener.value()).value();
    Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener).value());
    ASSERT_TRUE(started.ok()) << started.error();
    // Idle connections, a half-sent head and a request that is never taken, on more
    // connections than the server starts threads for.
    for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<RawClient>(port));
    clients.push_back(std::make_unique<RawClient>(port));
    clients.back()->send("GET / HTTP/1.1\r\nHost:");
    clients.push_back(std::make_unique<RawClient>(port));
    clients.back()->send(get("/never-taken"));
    std::this_thread::sleep_for(20ms);
    stop_http_server(std::move(started).value());
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (thread_count() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(thread_count(), before);
}

}  // namespace
}  // namespace pardex::testing
