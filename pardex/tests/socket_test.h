// What the socket tests share with their platform's own file, socket_<platform>_test.cpp.
#pragma once

#include <cstdint>

#include "socket.h"

namespace pardex::testing {

// A listener on a free port of 127.0.0.1; the test fails when none can be made.
Socket listen_on_free_port();

// The port a socket is bound to; 0, and the test fails, when it cannot be read.
std::uint16_t port_of(const Socket& socket);

// True when processes started now would inherit the socket's handle. One implementation per
// platform.
bool inheritable(const Socket& socket);

}  // namespace pardex::testing
