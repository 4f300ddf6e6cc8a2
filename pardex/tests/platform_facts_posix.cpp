// What the agent's tests need of Linux: /proc, byte file names, POSIX sockets and rlimits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <stdexcept>

#include "platform_facts.h"

namespace pardex::testing {

std::optional<std::size_t> count_threads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

bool file_names_are_utf16() {
  return false;
}

Socket listen_without_address_reuse(std::uint16_t port) {
  const int raw = socket(AF_INET, SOCK_STREAM, 0);
  Socket listener(raw);
  const sockaddr_in address{.sin_family = AF_INET,
                            .sin_port = htons(port),
                            .sin_addr = {htonl(INADDR_LOOPBACK)},
                            .sin_zero = {}};
  if (!listener.valid() ||
      bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(raw, 16) != 0) {
    throw std::runtime_error("cannot hold the port without address reuse");
  }
  return listener;
}

std::optional<DescriptorLimit> descriptor_limit() {
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  return DescriptorLimit{limit.rlim_cur, limit.rlim_max};
}

bool set_soft_descriptor_limit(std::uint64_t soft) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(soft);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace pardex::testing
