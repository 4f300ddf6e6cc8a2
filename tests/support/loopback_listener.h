// Test helper: the listening side of loopback tests, on the base library's socket layer, for the
// agent's tests and the shell's alike: a free port, and a TCP listener on 127.0.0.1 whose
// connections are each handed to the test's function on a thread of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/socket.h"

namespace velmora::testing {

// A port on 127.0.0.1 that nobody listens on right now; throws when none can be had.
std::uint16_t free_port();

class LoopbackListener {
 public:
  using Handler = std::function<void(Socket& connection)>;

  // Serves `port` (0: a free one) until destroyed; throws std::runtime_error when the port
  // cannot be taken. Connections still open at the end are shut down.
  LoopbackListener(std::uint16_t port, Handler on_connection);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return accepted_; }

  // A listener that answers each request with `reply` (status line, headers and body).
  static Handler replying(std::string reply);
  // A listener that takes connections and never answers; they end with the listener.
  static Handler silent();

 private:
  void accept_all();
  void serve(velmora::Socket& connection);

  velmora::Socket listener_;
  std::uint16_t port_ = 0;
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

}  // namespace velmora::testing
