// A bare TCP listener on 127.0.0.1 for test peers: accept a connection, read it to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base_names.h"

namespace pardex::testing {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1:port; throws std::runtime_error when the port cannot be taken.
  explicit LoopbackListener(std::uint16_t port);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Waits for the next connection and returns everything it sends until the peer closes its
  // side (or stays silent for 10 seconds). Nothing when accepting fails.
  std::optional<std::string> receive_next_connection();

  // Makes a blocked receive_next_connection() return by connecting once.
  void wake();

  std::uint16_t port() const { return port_; }

 private:
  Socket socket_;
  std::uint16_t port_;
};

}  // namespace pardex::testing
