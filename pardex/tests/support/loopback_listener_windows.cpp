// A bare TCP listener on 127.0.0.1 for test peers (Winsock).
#include <winsock2.h>
#include <ws2tcpip.h>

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

// The static is initialized once per process, so WSAStartup runs only on the first call. If it
// failed, every later call throws again, without retrying.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

}  // namespace

LoopbackListener::LoopbackListener(std::uint16_t port) : port_(port) {
  start_winsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address = loopback_address(port);
  // The Winsock error is read before closesocket, which could replace it. Unlike POSIX, no
  // SO_REUSEADDR is set here.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0) {
    int error = WSAGetLastError();
    closesocket(s);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                             ": Winsock error " + std::to_string(error));
  }
  // SOCKET is pointer-sized and stored in the shared member as an integer, then cast back in each
  // method.
  socket_ = static_cast<std::intptr_t>(s);
}

LoopbackListener::~LoopbackListener() {
  closesocket(static_cast<SOCKET>(socket_));
}

std::optional<std::string> LoopbackListener::receive_next_connection() {
  SOCKET connection = accept(static_cast<SOCKET>(socket_), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return std::nullopt;
  // Winsock takes SO_RCVTIMEO as a DWORD count of milliseconds, not a timeval: 10000 ms is 10 s.
  DWORD idle_ms = 10000;
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&idle_ms),
             sizeof idle_ms);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    int got = recv(connection, buffer, sizeof buffer, 0);
    // 0 means the peer closed, and SOCKET_ERROR covers the timeout and every other failure. Either
    // ends the read with the bytes so far. Unlike POSIX, there is no interrupted-call retry.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  closesocket(connection);
  return bytes;
}

// The same one-shot connect as on POSIX. The accepted connection reads end-of-stream, so the woken
// receive returns an empty string.
void LoopbackListener::wake() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address = loopback_address(port_);
  connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  closesocket(s);
}

}  // namespace pardex::testing
