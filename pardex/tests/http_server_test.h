// What the HTTP server tests share with their platform's own file,
// http_server_<platform>_test.cpp: a test server on a free port, request heads, requests held
// unanswered, and the platform's way to break a listener under its accept loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "raw_http_client.h"

namespace pardex::testing {

using Handler = std::function<void(HttpRequest&)>;

inline constexpr const char* kStopTarget = "/stop-the-test-server";

// A server on a free port, with one thread that takes requests in order and answers them.
class TestServer {
 public:
  explicit TestServer(Handler handler, HttpServerOptions options = {})
      : handler_(std::move(handler)) {
    Result<Socket> listener = listen_loopback(0, 128);
    EXPECT_TRUE(listener.ok()) << listener.error();
    port_ = local_port(listener.value()).value();
    Result<std::unique_ptr<HttpServer>> started =
        start_http_server(std::move(listener).value(), options);
    EXPECT_TRUE(started.ok()) << started.error();
    server_ = std::move(started).value();
    taker_ = std::thread([this, server = server_.get()] {
      while (std::optional<HttpRequest> request = next_request(*server)) {
        if (request->target == kStopTarget) {
          request->respond(HttpReply{200, {}, ""});
          return;
        }
        ++taken_;
        handler_(*request);
      }
    });
  }

  // Like the agent's loop, the taker is out of next_request() before the server stops.
  ~TestServer() {
    {
      velmora::testing::RawClient client(port_);
      client.send(std::string("GET ") + kStopTarget + " HTTP/1.1\r\nConnection: close\r\n\r\n");
      client.read_all();
    }
    taker_.join();
    stop_http_server(std::move(server_));
  }

  std::uint16_t port() const { return port_; }
  int taken() const { return taken_; }

 private:
  Handler handler_;
  std::uint16_t port_ = 0;
  std::unique_ptr<HttpServer> server_;
  std::thread taker_;
  std::atomic<int> taken_{0};
};

inline std::string get(std::string_view target, std::string_view extra_headers = "",
                       std::string_view version = "HTTP/1.1") {
  return std::string("GET ") + std::string(target) + " " + std::string(version) +
         "\r\nHost: 127.0.0.1\r\n" + std::string(extra_headers) + "\r\n";
}

// Requests that the handler keeps unanswered until the test answers them, from its own thread.
class HeldRequests {
 public:
  void hold(HttpRequest& request) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(request));
    changed_.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_.size() >= count; });
  }
  void answer_all() {
    std::lock_guard lock(mutex_);
    for (HttpRequest& request : held_) request.respond(HttpReply{200, {}, request.target});
    held_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HttpRequest> held_;
};

// Answers the held requests when a test ends, also a failed one, before its server stops.
struct AnswerHeldAtEnd {
  HeldRequests& held;
  ~AnswerHeldAtEnd() { held.answer_all(); }
};

// Breaks the listener under a server's accept loop so that its waiting accept fails: a
// shutdown does that with POSIX sockets, closing the handle does it with Winsock (the accept
// thread's own close then finds the handle gone; no socket is made in between). One
// implementation per platform.
void break_listener_under_accept(Socket::Native listener);

}  // namespace pardex::testing
