// TCP sockets on 127.0.0.1 with Winsock: exclusive address use, handles not inherited by
// child processes, connect with a time-out through a non-blocking connect and select.
#include <winsock2.h>
#include <ws2tcpip.h>
// after Winsock 2, which it must not precede
#include <windows.h>

#include <climits>

#include "socket_native.h"
#include "velmora/socket.h"
#include "velmora/system_error_text.h"

namespace velmora {
namespace {

Error os_error(int code) {
  return Error{os_error_text(code)};
}

Error last_error() {
  return os_error(WSAGetLastError());
}

// Winsock needs one WSAStartup per process before any other call; it is never undone.
int winsock_started() {
  static const int failure = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return failure;
}

SOCKET handle(const Socket& socket) {
  return static_cast<SOCKET>(socket.native());
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Result<Socket> new_stream_socket() {
  if (int failure = winsock_started(); failure != 0) return os_error(failure);
  SOCKET created = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (created == INVALID_SOCKET) return last_error();
  return Socket(static_cast<Socket::Native>(created));
}

void set_no_delay(SOCKET socket) {
  BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

void close_native_socket(Socket::Native native) {
  closesocket(static_cast<SOCKET>(native));
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  Result<Socket> created = new_stream_socket();
  if (!created) return created;
  Socket socket = std::move(created).value();
  int on = 1;
  if (setsockopt(handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return last_error();
  }
  sockaddr_in address = loopback_address(port);
  if (bind(handle(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return last_error();
  }
  if (listen(handle(socket), backlog) != 0) return last_error();
  return socket;
}

Result<Socket> accept_connection(Socket& listener) {
  for (;;) {
    SOCKET accepted = accept(handle(listener), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      // An accepted socket takes the listener's attributes; this makes sure of the one
      // that matters for child processes.
      SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
      set_no_delay(accepted);
      return Socket(static_cast<Socket::Native>(accepted));
    }
    if (WSAGetLastError() != WSAEINTR) return last_error();
  }
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return last_error();
  }
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Result<Socket> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  Result<Socket> created = new_stream_socket();
  if (!created) return created;
  Socket socket = std::move(created).value();
  u_long non_blocking = 1;
  if (ioctlsocket(handle(socket), FIONBIO, &non_blocking) != 0) return last_error();
  sockaddr_in address = loopback_address(port);
  if (connect(handle(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return last_error();
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle(socket), &writable);
    FD_SET(handle(socket), &failed);
    timeval wait{};
    wait.tv_sec = static_cast<long>(timeout.count() / 1000);
    wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return last_error();
    if (ready == 0) return os_error(WSAETIMEDOUT);
    if (FD_ISSET(handle(socket), &failed)) {
      int failure = 0;
      int length = sizeof failure;
      if (getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                     &length) != 0) {
        return last_error();
      }
      return os_error(failure != 0 ? failure : WSAECONNREFUSED);
    }
  }
  non_blocking = 0;
  if (ioctlsocket(handle(socket), FIONBIO, &non_blocking) != 0) return last_error();
  set_no_delay(handle(socket));
  return socket;
}

namespace {

// Winsock takes the time-out in milliseconds as a DWORD. A blocking call that times out fails
// with WSAETIMEDOUT and leaves the socket in an undefined state: callers close it then.
Status set_timeout(Socket& socket, int option, std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  if (setsockopt(handle(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                 sizeof value) != 0) {
    return last_error();
  }
  return Status::success();
}

}  // namespace

Status set_receive_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout(socket, SO_RCVTIMEO, timeout);
}

Status set_send_timeout(Socket& socket, std::chrono::milliseconds timeout) {
  return set_timeout(socket, SO_SNDTIMEO, timeout);
}

Result<std::size_t> receive_some(Socket& socket, char* buffer, std::size_t size) {
  int wanted = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  for (;;) {
    int received = recv(handle(socket), buffer, wanted, 0);
    if (received != SOCKET_ERROR) return static_cast<std::size_t>(received);
    int failure = WSAGetLastError();
    // A receive after our own shutdown (another thread ending the connection) is the end.
    if (failure == WSAESHUTDOWN) return std::size_t{0};
    if (failure != WSAEINTR) return os_error(failure);
  }
}

Status send_all(Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    int piece =
        bytes.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
    int sent = send(handle(socket), bytes.data(), piece, 0);
    if (sent == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return Status::success();
}

void shutdown_both(Socket& socket) {
  shutdown(handle(socket), SD_BOTH);
}

void close_abortively(Socket& socket) {
  if (!socket.valid()) return;
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
             sizeof abort);
  socket.close();
}

void shutdown_send(Socket& socket) {
  shutdown(handle(socket), SD_SEND);
}

}  // namespace velmora
