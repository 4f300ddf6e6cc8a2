// Test helper: a private network namespace with its loopback interface brought up.
#include "own_loopback.h"

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmora::testing {

bool use_own_loopback(std::string* why) {
  auto fail = [why](const char* step) {
    if (why) *why = std::string(step) + ": " + std::strerror(errno);
    return false;
  };
  // A new network namespace starts with its loopback down, so the flags of lo are read, IFF_UP is
  // added and they are written back.
  if (unshare(CLONE_NEWNET) != 0) return fail("unshare");
  // The socket only serves as a handle for the interface ioctls.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket");
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
            (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (!up) {
    // errno is saved around close so that fail reports the ioctl's error.
    int code = errno;
    close(fd);
    errno = code;
    return fail("bringing up lo");
  }
  close(fd);
  return true;
}

}  // namespace velmora::testing
