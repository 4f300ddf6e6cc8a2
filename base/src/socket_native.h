// The one socket call each platform file provides to the portable Socket code in socket.cpp.
#pragma once

#include "velmora/socket.h"

namespace velmora {

// Closes a valid native socket (a file descriptor, or a Winsock SOCKET).
void close_native_socket(Socket::Native native);

}  // namespace velmora
