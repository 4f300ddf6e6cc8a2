// Loopback helpers for the socket tests.
#include "loopback.h"

#include <cstdlib>
#include <stdexcept>

namespace pardex::testing {

// Port 0 with a backlog of 1 lets the system pick a free port; only the number is returned and the
// listener goes out of scope here, so another socket could take the port before the caller binds
// it.
std::uint16_t free_port() {
  Result<Socket> listener = listen_loopback(0, 1);
  if (!listener) throw std::runtime_error("no free port: " + listener.error());
  Result<std::uint16_t> port = local_port(listener.value());
  if (!port) throw std::runtime_error("no local port: " + port.error());
  return port.value();
}

namespace {

// Connecting may take up to 2 s, and the 5 s receive timeout keeps the readers below from waiting
// forever; a failure to set it is ignored.
Socket connect_or_throw(std::uint16_t port) {
  Result<Socket> connected = connect_loopback(port, std::chrono::milliseconds(2000));
  if (!connected) throw std::runtime_error("cannot connect: " + connected.error());
  Socket socket = std::move(connected).value();
  (void)set_receive_timeout(socket, std::chrono::milliseconds(5000));
  return socket;
}

}  // namespace

// Reads until the peer closes (a receive of 0), a receive error or the timeout; a failed send is
// ignored and shows as a short reply.
std::string raw_exchange(std::uint16_t port, std::string_view request) {
  Socket socket = connect_or_throw(port);
  (void)send_all(socket, request);
  std::string reply;
  char buffer[4096];
  for (;;) {
    Result<std::size_t> received = receive_some(socket, buffer, sizeof buffer);
    if (!received || received.value() == 0) break;
    reply.append(buffer, received.value());
  }
  return reply;
}

std::string raw_exchange_by_length(std::uint16_t port, std::string_view request) {
  Socket socket = connect_or_throw(port);
  (void)send_all(socket, request);
  std::string reply;
  char buffer[4096];
  for (;;) {
    const std::size_t head_end = reply.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::size_t field = reply.find("Content-Length: ");
      // The field counts only in the head; the +16 skips "Content-Length: ". With the blank line
      // at 40 and a length of 5, reading stops at 49 bytes; with no such field it reads until
      // close.
      if (field != std::string::npos && field < head_end) {
        const std::size_t length = std::strtoul(reply.c_str() + field + 16, nullptr, 10);
        if (reply.size() >= head_end + 4 + length) break;
      }
    }
    Result<std::size_t> received = receive_some(socket, buffer, sizeof buffer);
    if (!received || received.value() == 0) break;
    reply.append(buffer, received.value());
  }
  return reply;
}

// Everything after the first blank line, or nothing when there is none.
std::string reply_body(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// With no blank line, find gives npos and substr returns the whole reply.
std::string reply_head(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n\r\n"));
}

}  // namespace pardex::testing
