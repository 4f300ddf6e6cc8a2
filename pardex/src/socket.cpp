// The Socket handle's ownership: moving, releasing and closing, the same on every platform.
#include "socket.h"

#include "socket_native.h"

namespace pardex {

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

}  // namespace pardex
