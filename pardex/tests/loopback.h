// Loopback helpers for the socket tests: a free port, and a raw HTTP exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base_names.h"

namespace pardex::testing {

// A port on 127.0.0.1 that nobody listens on right now.
std::uint16_t free_port();

// Sends the bytes and reads until the peer closes (or 5 s pass without data).
std::string raw_exchange(std::uint16_t port, std::string_view request);

// Sends one request and reads one reply framed by its Content-Length, then closes first,
// so that the server's side of the port keeps no TIME_WAIT connection.
std::string raw_exchange_by_length(std::uint16_t port, std::string_view request);

// The body after the blank line, and the header block before it.
std::string reply_body(const std::string& reply);
std::string reply_head(const std::string& reply);

}  // namespace pardex::testing
