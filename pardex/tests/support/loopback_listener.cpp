// A bare TCP listener on 127.0.0.1 for test peers, on the agent's own socket layer.
#include "support/loopback_listener.h"

#include <chrono>
#include <stdexcept>

namespace pardex::testing {

// Backlog 16. The error text from listen_loopback is carried into the exception.
LoopbackListener::LoopbackListener(std::uint16_t port) : port_(port) {
  Result<Socket> listening = listen_loopback(port, 16);
  if (!listening) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             listening.error());
  }
  socket_ = std::move(listening).value();
}

std::optional<std::string> LoopbackListener::receive_next_connection() {
  Result<Socket> accepted = accept_connection(socket_);
  if (!accepted) return std::nullopt;
  Socket connection = std::move(accepted).value();
  (void)set_receive_timeout(connection, std::chrono::seconds(10));
  return receive_until_end(connection);
}

void LoopbackListener::wake() {
  (void)connect_loopback(port_, std::chrono::seconds(5));
}

}  // namespace pardex::testing
