// What the agent's tests need of Windows: UTF-16 file names and Winsock; the threads are not
// counted here, and there is no soft limit on open descriptors.
#include <winsock2.h>
// after Winsock 2
#include <windows.h>

#include <stdexcept>

#include "platform_facts.h"

namespace pardex::testing {

std::optional<std::size_t> count_threads() {
  return std::nullopt;
}

bool file_names_are_utf16() {
  return true;
}

Socket listen_without_address_reuse(std::uint16_t port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Socket listener(raw == INVALID_SOCKET ? Socket::kInvalid : static_cast<Socket::Native>(raw));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener.valid() || bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(raw, 16) != 0) {
    throw std::runtime_error("cannot hold the port without address reuse");
  }
  return listener;
}

std::optional<DescriptorLimit> descriptor_limit() {
  return std::nullopt;
}

bool set_soft_descriptor_limit(std::uint64_t) {
  return false;
}

}  // namespace pardex::testing
