// The socket calls with POSIX sockets: close-on-exec descriptors, no SIGPIPE on send.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "socket_calls.h"

namespace velmora::socket_calls {
namespace {

int fd(Native socket) {
  return static_cast<int>(socket);
}

sockaddr_in loopback_address(std::uint16_t port) {
  return {.sin_family = AF_INET,
          .sin_port = htons(port),
          .sin_addr = {htonl(INADDR_LOOPBACK)},
          .sin_zero = {}};
}

// Waits for a connect in progress to finish within `timeout`, then reads how it ended.
Code finish_connect(int socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd waiting{socket, POLLOUT, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return errno;
  return failure;
}

}  // namespace

bool interrupted(Code code) {
  return code == EINTR;
}

Code open_stream(Native& opened) {
  int created = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (created < 0) return errno;
  opened = created;
  return 0;
}

void close_socket(Native socket) {
  ::close(fd(socket));
}

// On Linux this still refuses a second listener on the port; it only lets a new listener bind
// while connections of an earlier one linger in TIME_WAIT.
Code claim_port(Native socket) {
  int on = 1;
  return setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

Code bind_to_loopback(Native socket, std::uint16_t port) {
  sockaddr_in address = loopback_address(port);
  return bind(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// Linux silently lowers a backlog above net.core.somaxconn.
Code start_listening(Native socket, int backlog) {
  return listen(fd(socket), backlog) == 0 ? 0 : errno;
}

Code accept_one(Native listener, Native& accepted) {
  int socket = accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return errno;
  accepted = socket;
  return 0;
}

Code bound_port(Native socket, std::uint16_t& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
  port = ntohs(address.sin_port);
  return 0;
}

Code set_non_blocking(Native socket, bool on) {
  int flags = fcntl(fd(socket), F_GETFL);
  if (flags < 0) return errno;
  return fcntl(fd(socket), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

Code connect_to_loopback(Native socket, std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in address = loopback_address(port);
  if (connect(fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  return finish_connect(fd(socket), timeout);
}

void send_at_once(Native socket) {
  int on = 1;
  setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A blocking send that times out after some bytes went out returns their count; send_all then
// tries the rest, and fails when the next wait passes with nothing sent (EAGAIN).
Code set_timeout(Native socket, Direction direction, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  const int option = direction == Direction::receiving ? SO_RCVTIMEO : SO_SNDTIMEO;
  return setsockopt(fd(socket), SOL_SOCKET, option, &value, sizeof value) == 0 ? 0 : errno;
}

Code receive_once(Native socket, char* buffer, std::size_t size, std::size_t& received) {
  ssize_t answer = recv(fd(socket), buffer, size, 0);
  if (answer < 0) return errno;
  received = static_cast<std::size_t>(answer);
  return 0;
}

Code send_once(Native socket, const char* bytes, std::size_t size, std::size_t& sent) {
  ssize_t answer = send(fd(socket), bytes, size, MSG_NOSIGNAL);
  if (answer < 0) return errno;
  sent = static_cast<std::size_t>(answer);
  return 0;
}

void shut_down(Native socket, Direction direction) {
  shutdown(fd(socket), direction == Direction::sending ? SHUT_WR : SHUT_RDWR);
}

void set_reset_on_close(Native socket) {
  const linger reset{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace velmora::socket_calls
