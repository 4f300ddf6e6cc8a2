// Breaking a listener on Linux: shutting a listening socket down makes a blocked accept fail.
#include <sys/socket.h>

#include "velmora/socket.h"

namespace velmora {

void interrupt_listener(Socket::Native listener) {
  ::shutdown(static_cast<int>(listener), SHUT_RDWR);
}

}  // namespace velmora
