// The portable part of the socket layer: the Socket handle's ownership (moving, releasing,
// closing) and reading a stream to its end, on top of the platform calls.
#include "velmora/socket.h"

#include "socket_native.h"

namespace velmora {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

Socket::Native Socket::release() {
  Native native = native_;
  native_ = kInvalid;
  return native;
}

void Socket::close() {
  if (native_ != kInvalid) {
    close_native_socket(native_);
    native_ = kInvalid;
  }
}

std::string receive_until_end(Socket& socket) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    Result<std::size_t> received = receive_some(socket, buffer, sizeof buffer);
    if (!received || received.value() == 0) return bytes;
    bytes.append(buffer, received.value());
  }
}

}  // namespace velmora
