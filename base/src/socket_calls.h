// The operating system's socket calls under the portable socket code of socket.cpp, one thin
// call each; platform/<platform>/socket_<platform>.cpp implements them. A call answers 0 when it
// succeeded and the system's error code otherwise (an errno value, or a Winsock error), which
// socket.cpp turns into the error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "velmora/socket.h"

namespace velmora::socket_calls {

using Native = Socket::Native;
using Code = int;

// Whether a call failed only because a signal interrupted it, so that it is made again.
bool interrupted(Code code);

// A new IPv4 stream socket that child processes do not inherit.
Code open_stream(Native& opened);
void close_socket(Native socket);

// Before a listener binds: no other listener may share its port.
Code claim_port(Native socket);
Code bind_to_loopback(Native socket, std::uint16_t port);
Code start_listening(Native socket, int backlog);
// One accept; the accepted socket is not inherited by child processes either.
Code accept_one(Native listener, Native& accepted);
Code bound_port(Native socket, std::uint16_t& port);

Code set_non_blocking(Native socket, bool on);
// Connects a non-blocking socket to 127.0.0.1:port, waiting at most `timeout` for the
// connection to be made.
Code connect_to_loopback(Native socket, std::uint16_t port, std::chrono::milliseconds timeout);
// Sends what is written at once instead of gathering small writes (best effort).
void send_at_once(Native socket);

enum class Direction { receiving, sending, both };

// The longest wait of each blocking receive or send (not both at once); zero waits without end.
Code set_timeout(Native socket, Direction direction, std::chrono::milliseconds timeout);
// One receive: `received` is 0 at the end of the stream.
Code receive_once(Native socket, char* buffer, std::size_t size, std::size_t& received);
// One send, which may take fewer than `size` bytes; a closed peer raises no signal.
Code send_once(Native socket, const char* bytes, std::size_t size, std::size_t& sent);
// Ends the sending direction, or both.
void shut_down(Native socket, Direction direction);
// Makes the socket's close a reset instead of the orderly ending.
void set_reset_on_close(Native socket);

}  // namespace velmora::socket_calls
