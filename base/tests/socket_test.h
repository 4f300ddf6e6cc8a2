// Helpers of the socket tests: listeners on free ports, connected pairs, the form of error texts,
// and whether a socket would be inherited by child processes (one implementation per platform, in
// socket_<platform>_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// A listener on a free port and one connection through it, both of its ends.
struct ConnectedPair {
  Socket listener;
  Socket client;
  Socket server;
};

// None, with the failure reported, when a step fails.
inline std::optional<ConnectedPair> connect_pair() {
  ConnectedPair pair{listen_on_free_port(), {}, {}};
  Result<Socket> client = connect_loopback(port_of(pair.listener), std::chrono::seconds(1));
  EXPECT_TRUE(client.ok()) << client.error();
  if (!client.ok()) return std::nullopt;
  Result<Socket> server = accept_connection(pair.listener);
  EXPECT_TRUE(server.ok()) << server.error();
  if (!server.ok()) return std::nullopt;
  pair.client = std::move(client).value();
  pair.server = std::move(server).value();
  return pair;
}

bool inheritable(const Socket& socket);

}  // namespace velmora::testing
