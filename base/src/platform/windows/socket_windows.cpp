// The socket calls with Winsock: exclusive address use, handles not inherited by child
// processes, connect with a time-out through select.
#include <winsock2.h>
#include <ws2tcpip.h>
// after Winsock 2, which it must not precede
#include <windows.h>

#include <climits>

#include "socket_calls.h"

namespace velmora::socket_calls {
namespace {

SOCKET handle(Native socket) {
  return static_cast<SOCKET>(socket);
}

// The code of a call that answers 0 on success and SOCKET_ERROR on failure.
Code winsock_code(int answer) {
  return answer == 0 ? 0 : WSAGetLastError();
}

// Winsock needs one WSAStartup per process before any other call; it is never undone.
int winsock_started() {
  static const int failure = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return failure;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Winsock takes at most INT_MAX bytes per call.
int piece_size(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// Waits for a connect in progress to finish within `timeout`: select reports a made
// connection as writable and a failed one in the exception set.
Code finish_connect(SOCKET socket, std::chrono::milliseconds timeout) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval wait{};
  wait.tv_sec = static_cast<long>(timeout.count() / 1000);
  wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) return WSAGetLastError();
  if (ready == 0) return WSAETIMEDOUT;
  if (!FD_ISSET(socket, &failed)) return 0;
  int failure = 0;
  int length = sizeof failure;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) != 0) {
    return WSAGetLastError();
  }
  return failure != 0 ? failure : WSAECONNREFUSED;
}

}  // namespace

bool interrupted(Code code) {
  return code == WSAEINTR;
}

Code open_stream(Native& opened) {
  if (int failure = winsock_started(); failure != 0) return failure;
  SOCKET created = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (created == INVALID_SOCKET) return WSAGetLastError();
  opened = static_cast<Native>(created);
  return 0;
}

void close_socket(Native socket) {
  closesocket(handle(socket));
}

// No other socket may bind the port while this one holds it, whatever options it asks for; a
// new listener is also refused while connections of an earlier one linger.
Code claim_port(Native socket) {
  int on = 1;
  return winsock_code(setsockopt(handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                 reinterpret_cast<const char*>(&on), sizeof on));
}

Code bind_to_loopback(Native socket, std::uint16_t port) {
  sockaddr_in address = loopback_address(port);
  return winsock_code(bind(handle(socket), reinterpret_cast<sockaddr*>(&address), sizeof address));
}

Code start_listening(Native socket, int backlog) {
  return winsock_code(listen(handle(socket), backlog));
}

Code accept_one(Native listener, Native& accepted) {
  SOCKET socket = accept(handle(listener), nullptr, nullptr);
  if (socket == INVALID_SOCKET) return WSAGetLastError();
  // An accepted socket takes the listener's attributes; this makes sure of the one that
  // matters for child processes.
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  accepted = static_cast<Native>(socket);
  return 0;
}

Code bound_port(Native socket, std::uint16_t& port) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return WSAGetLastError();
  }
  port = ntohs(address.sin_port);
  return 0;
}

Code set_non_blocking(Native socket, bool on) {
  u_long non_blocking = on ? 1 : 0;
  return winsock_code(ioctlsocket(handle(socket), FIONBIO, &non_blocking));
}

Code connect_to_loopback(Native socket, std::uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_in address = loopback_address(port);
  if (connect(handle(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
  return finish_connect(handle(socket), timeout);
}

void send_at_once(Native socket) {
  BOOL on = TRUE;
  setsockopt(handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof on);
}

// Winsock takes the time-out in milliseconds as a DWORD. A blocking call that times out fails
// with WSAETIMEDOUT and leaves the socket in an undefined state: callers close it then.
Code set_timeout(Native socket, Direction direction, std::chrono::milliseconds timeout) {
  DWORD value = static_cast<DWORD>(timeout.count());
  const int option = direction == Direction::receiving ? SO_RCVTIMEO : SO_SNDTIMEO;
  return winsock_code(setsockopt(handle(socket), SOL_SOCKET, option,
                                 reinterpret_cast<const char*>(&value), sizeof value));
}

Code receive_once(Native socket, char* buffer, std::size_t size, std::size_t& received) {
  int answer = recv(handle(socket), buffer, piece_size(size), 0);
  if (answer != SOCKET_ERROR) {
    received = static_cast<std::size_t>(answer);
    return 0;
  }
  Code failure = WSAGetLastError();
  // A receive after our own shutdown (another thread ending the connection) is the end.
  if (failure == WSAESHUTDOWN) {
    received = 0;
    return 0;
  }
  return failure;
}

Code send_once(Native socket, const char* bytes, std::size_t size, std::size_t& sent) {
  int answer = send(handle(socket), bytes, piece_size(size), 0);
  if (answer == SOCKET_ERROR) return WSAGetLastError();
  sent = static_cast<std::size_t>(answer);
  return 0;
}

void shut_down(Native socket, Direction direction) {
  shutdown(handle(socket), direction == Direction::sending ? SD_SEND : SD_BOTH);
}

void set_reset_on_close(Native socket) {
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
             sizeof abort);
}

}  // namespace velmora::socket_calls
