// The portable part of the socket layer: the Socket handle's ownership, and each operation's
// steps, retries and error texts over the platform's socket calls (socket_calls.h).
#include "velmora/socket.h"

#include <utility>

#include "socket_calls.h"
#include "velmora/system_error_text.h"

namespace velmora {
namespace {

using socket_calls::Code;
using socket_calls::Direction;

// Implements the portable socket layer over socket_calls. Every platform call returns a Code, zero
// for success, and each failure becomes an Error holding the os_error_text of that code. Socket
// owns one native handle and closes it on destruction or move-assignment; release hands the handle
// over without closing it. Accept, receive and send retry interrupted calls, and any other failure
// ends the operation with its text. The listen and connect paths stop at the first failing step,
// and the half-made socket is closed as it goes out of scope.
Error socket_error(Code code) {
  return Error{os_error_text(code)};
}

Status status_of(Code code) {
  if (code != 0) return socket_error(code);
  return Status::success();
}

// The first step of listen_loopback and connect_loopback; when it fails, no handle exists to
// close.
Result<Socket> open_stream_socket() {
  Socket::Native opened = Socket::kInvalid;
  if (Code failure = socket_calls::open_stream(opened); failure != 0) return socket_error(failure);
  return Socket(opened);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // The self-check keeps a self-move from closing the very handle it would then take back.
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

Socket::Native Socket::release() {
  Native native = native_;
  native_ = kInvalid;
  return native;
}

// A second close does nothing, because the handle is marked invalid after the first.
void Socket::close() {
  if (native_ != kInvalid) {
    socket_calls::close_socket(native_);
    native_ = kInvalid;
  }
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  Result<Socket> opened = open_stream_socket();
  if (!opened) return opened;
  Socket socket = std::move(opened).value();
  Code failure = socket_calls::claim_port(socket.native());
  // Each step runs only if every step before it succeeded. claim_port comes first because the
  // address option has to be set before bind.
  if (failure == 0) failure = socket_calls::bind_to_loopback(socket.native(), port);
  if (failure == 0) failure = socket_calls::start_listening(socket.native(), backlog);
  if (failure != 0) return socket_error(failure);
  return socket;
}

Result<Socket> accept_connection(Socket& listener) {
  for (;;) {
    Socket::Native accepted = Socket::kInvalid;
    Code failure = socket_calls::accept_one(listener.native(), accepted);
    if (failure == 0) {
      // Replies are written in one piece; sending them at once keeps keep-alive latency low.
      socket_calls::send_at_once(accepted);
      return Socket(accepted);
    }
    // Only an interrupted call is retried. A listener broken by interrupt_listener fails here with
    // its error, which ends the loop.
    if (!socket_calls::interrupted(failure)) return socket_error(failure);
  }
}

Result<std::uint16_t> local_port(const Socket& socket) {
  std::uint16_t port = 0;
  if (Code failure = socket_calls::bound_port(socket.native(), port); failure != 0) {
    return socket_error(failure);
  }
  return port;
}

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  Result<Socket> opened = open_stream_socket();
  if (!opened) return opened;
  Socket socket = std::move(opened).value();
  // Non-blocking while connecting, so that the wait for the connection can end.
  Code failure = socket_calls::set_non_blocking(socket.native(), true);
  if (failure == 0) failure = socket_calls::connect_to_loopback(socket.native(), port, timeout);
  // Back to blocking once connected, so that later receives and sends wait under their time-outs
  // instead of failing at once.
  if (failure == 0) failure = socket_calls::set_non_blocking(socket.native(), false);
  if (failure != 0) return socket_error(failure);
  socket_calls::send_at_once(socket.native());
  return socket;
}

Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return status_of(socket_calls::set_timeout(socket.native(), Direction::receiving, timeout));
}

Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return status_of(socket_calls::set_timeout(socket.native(), Direction::sending, timeout));
}

Result<std::size_t> receive_some(Socket& socket, char* buffer, std::size_t size) {
  for (;;) {
    std::size_t received = 0;
    Code failure = socket_calls::receive_once(socket.native(), buffer, size, received);
    // A zero count is returned as is; it means the peer ended the stream.
    if (failure == 0) return received;
    if (!socket_calls::interrupted(failure)) return socket_error(failure);
  }
}

std::string receive_until_end(Socket& socket) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    Result<std::size_t> received = receive_some(socket, buffer, sizeof buffer);
    // A failure (a time-out included) and the end of the stream both return the bytes so far, so
    // the caller cannot tell which one happened.
    if (!received || received.value() == 0) return bytes;
    bytes.append(buffer, received.value());
  }
}

Status send_all(Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t sent = 0;
    Code failure = socket_calls::send_once(socket.native(), bytes.data(), bytes.size(), sent);
    if (failure != 0) {
      if (socket_calls::interrupted(failure)) continue;
      return socket_error(failure);
    }
    // Example: 10000 bytes with a first send of 6000 leave 4000 for the next call.
    bytes.remove_prefix(sent);
  }
  return Status::success();
}

void shutdown_both(Socket& socket) {
  socket_calls::shut_down(socket.native(), Direction::both);
}

void close_abortively(Socket& socket) {
  // An invalid socket is left alone, with no option set and nothing closed.
  if (!socket.valid()) return;
  socket_calls::set_reset_on_close(socket.native());
  socket.close();
}

void shutdown_send(Socket& socket) {
  socket_calls::shut_down(socket.native(), Direction::sending);
}

}  // namespace velmora
