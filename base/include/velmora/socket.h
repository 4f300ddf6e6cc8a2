// TCP sockets on 127.0.0.1, the agent's only network and the test helpers' too: a listener with
// exclusive use of its port, connections with time-outs. The logic is portable (src/socket.cpp)
// over small calls of each platform (src/socket_calls.h, src/platform/<platform>/socket_*.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/result.h"

namespace velmora {

class Socket {
 public:
  using Native = std::intptr_t;  // SOCKET on Windows, a file descriptor elsewhere
  static constexpr Native kInvalid = -1;

  Socket() = default;
  explicit Socket(Native native) : native_(native) {}
  Socket(Socket&& other) noexcept : native_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return native_ != kInvalid; }
  Native native() const { return native_; }
  Native release();
  void close();

 private:
  Native native_ = kInvalid;
};

// IPv4 stream socket, not inheritable, exclusive address use, bound to 127.0.0.1:port,
// listening with the given backlog.
Result<Socket> listen_loopback(std::uint16_t port, int backlog);
Result<Socket> accept_connection(Socket& listener);
// The port that a bound socket has on 127.0.0.1 (the one chosen by the system for port 0).
Result<std::uint16_t> local_port(const Socket& socket);
Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);
// Each receive, and each send, waits at most this long; a receive then fails, and a send
// fails when nothing of it could be sent (a send that got some bytes out reports them).
// Zero means no time-out.
Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout);
Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout);
// Bytes received (0 at the end of the stream), or the error text.
Result<std::size_t> receive_some(Socket& socket, char* buffer, std::size_t size);
// Everything received until the peer ends the stream, a receive fails or its time-out passes.
std::string receive_until_end(Socket& socket);
// Sends everything, going on after partial sends and interrupted calls.
Status send_all(Socket& socket, std::string_view bytes);
void shutdown_both(Socket& socket);
// Closes with a reset instead of the orderly ending (SO_LINGER on with a zero time-out), so
// that neither side keeps the connection in TIME_WAIT.
void close_abortively(Socket& socket);
// Ends the sending direction only (the peer reads the end of the stream; we can still read).
void shutdown_send(Socket& socket);

}  // namespace velmora
