// A bare TCP listener on 127.0.0.1 for test peers (POSIX sockets).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/loopback_listener.h"

namespace pardex::testing {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackListener::LoopbackListener(std::uint16_t port) : port_(port) {
  // SOCK_CLOEXEC keeps processes started by the tests from inheriting the listener.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  // Lets the port be bound again while earlier connections on it linger in TIME_WAIT. A failure
  // here is ignored.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback_address(port);
  // errno is copied before close, which could change it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    std::string text = std::strerror(errno);
    close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + text);
  }
  socket_ = fd;
}

LoopbackListener::~LoopbackListener() {
  close(static_cast<int>(socket_));
}

// The accepted socket is also close-on-exec. The peer's address is not needed.
std::optional<std::string> LoopbackListener::receive_next_connection() {
  int connection = accept4(static_cast<int>(socket_), nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return std::nullopt;
  // After 10 s of silence recv fails, which ends the loop below with whatever arrived so far.
  timeval idle{10, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    // An interrupted recv is retried. A closed peer (0), a timeout or any other error ends the
    // read. The result can be empty but is never nullopt once accept succeeded.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(connection);
  return bytes;
}

// Connects and closes at once, with errors ignored. The woken receive_next_connection then reads
// end-of-stream at once and returns an empty string.
void LoopbackListener::wake() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address = loopback_address(port_);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
}

}  // namespace pardex::testing
