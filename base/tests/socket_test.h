// Helpers of the socket tests: listeners on free ports, the form of error texts, and whether a
// socket would be inherited by child processes (one implementation per platform, in
// socket_<platform>_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "velmora/socket.h"

namespace velmora::testing {

// The system's message and " (os error N)"; where the system has no message for the code
// (Wine lacks some Winsock ones) the text says so around the code instead.
inline bool is_os_error_text(const std::string& text) {
  static const std::regex with_message(".+ \\(os error -?[0-9]+\\)");
  static const std::regex without_message("OS Error -?[0-9]+ \\(.+\\)");
  return std::regex_match(text, with_message) || std::regex_match(text, without_message);
}

inline Socket listen_on_free_port() {
  Result<Socket> listener = listen_loopback(0, 16);
  EXPECT_TRUE(listener.ok()) << listener.error();
  return std::move(listener).value();
}

inline std::uint16_t port_of(const Socket& socket) {
  Result<std::uint16_t> port = local_port(socket);
  EXPECT_TRUE(port.ok()) << port.error();
  return port.ok() ? port.value() : 0;
}

bool inheritable(const Socket& socket);

}  // namespace velmora::testing
