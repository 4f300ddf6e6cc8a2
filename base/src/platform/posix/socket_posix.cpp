// TCP sockets on 127.0.0.1 with POSIX calls: close-on-exec descriptors, no SIGPIPE on send.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "socket_native.h"
#include "velmora/socket.h"
#include "velmora/system_error_text.h"

namespace velmora {
namespace {

Error os_error(int code) {
  return Error{os_error_text(code)};
}

Error last_error() {
  return os_error(errno);
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int fd(const Socket& socket) {
  return static_cast<int>(socket.native());
}

}  // namespace

void close_native_socket(Socket::Native native) {
  ::close(static_cast<int>(native));
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return last_error();
  // On Linux this still refuses a second listener on the port; it only lets a new listener
  // bind while connections of an earlier one linger in TIME_WAIT.
  int on = 1;
  if (setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return last_error();
  sockaddr_in address = loopback_address(port);
  if (bind(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  if (listen(fd(socket), backlog) != 0) return last_error();
  return socket;
}

Result<Socket> accept_connection(Socket& listener) {
  for (;;) {
    int accepted = accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
      // Replies are written in one piece; sending them at once keeps keep-alive latency low.
      int on = 1;
      setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return Socket(accepted);
    }
    if (errno != EINTR) return last_error();
  }
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return last_error();
  }
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return last_error();
  sockaddr_in address = loopback_address(port);
  if (connect(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return last_error();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      pollfd waiting{fd(socket), POLLOUT, 0};
      int ready = poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready > 0) break;
      if (ready == 0) return os_error(ETIMEDOUT);
      if (errno != EINTR) return last_error();
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return last_error();
    if (failure != 0) return os_error(failure);
  }
  int flags = fcntl(fd(socket), F_GETFL);
  if (flags < 0 || fcntl(fd(socket), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  int on = 1;
  setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

namespace {

Status set_timeout(Socket& socket, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(fd(socket), SOL_SOCKET, option, &value, sizeof value) != 0) return last_error();
  return Status::success();
}

}  // namespace

Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout(socket, SO_RCVTIMEO, timeout);
}

// A blocking send that times out after some bytes went out returns their count; send_all then
// tries the rest, and fails when the next wait passes with nothing sent (EAGAIN).
Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout(socket, SO_SNDTIMEO, timeout);
}

Result<std::size_t> receive_some(Socket& socket, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t received = recv(fd(socket), buffer, size, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR) return last_error();
  }
}

Status send_all(Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Status::success();
}

void shutdown_both(Socket& socket) {
  shutdown(fd(socket), SHUT_RDWR);
}

void close_abortively(Socket& socket) {
  if (!socket.valid()) return;
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  socket.close();
}

void shutdown_send(Socket& socket) {
  shutdown(fd(socket), SHUT_WR);
}

}  // namespace velmora
