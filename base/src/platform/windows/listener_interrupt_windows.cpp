// Breaking a listener on Windows: a listening socket cannot be shut down, but closing it
// makes a blocked accept fail. Its owner's later close of the handle then fails harmlessly.
#include <winsock2.h>

#include "velmora/socket.h"

namespace velmora {

void interrupt_listener(Socket::Native listener) {
  ::closesocket(static_cast<SOCKET>(listener));
}

}  // namespace velmora
