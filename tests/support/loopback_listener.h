// Test helper: a TCP listener on 127.0.0.1 at a given port whose connections are each handed
// to the test's function on a thread of their own; built on the base library's socket layer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/socket.h"

namespace velmora::testing {

class LoopbackListener {
 public:
  using Handler = std::function<void(Socket& connection)>;

  // Serves `port` (0: a free one) until destroyed; throws when the port cannot be taken.
  LoopbackListener(int port, Handler on_connection);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  int connections() const { return accepted_; }

  // A listener that answers each request with `reply` (status line, headers and body).
  static Handler replying(std::string reply);
  // A listener that takes connections and never answers; they end with the listener.
  static Handler silent();

 private:
  Socket listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  Handler on_connection_;
  std::mutex mutex_;
  std::set<Socket*> open_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

// Reads from a connection until the blank line after the request's headers: the bytes read
// (the head and whatever came with it), or nothing when the stream ended or failed first.
std::optional<std::string> read_request_head(Socket& connection);

// One HTTP/1.0 GET to 127.0.0.1:`port` with extra header lines (each ending in CR LF): the
// whole reply, or nothing when none came.
std::optional<std::string> http_get(int port, const std::string& path,
                                    const std::string& headers = {});

}  // namespace velmora::testing
