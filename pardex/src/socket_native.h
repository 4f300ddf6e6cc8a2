// The one socket call each platform file provides to the portable Socket code in socket.cpp.
#pragma once

#include "socket.h"

namespace pardex {

// Closes a valid native socket (a file descriptor, or a Winsock SOCKET).
void close_native_socket(Socket::Native native);

}  // namespace pardex
