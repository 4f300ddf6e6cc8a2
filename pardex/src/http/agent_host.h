// The Host header of a request without an Origin: a browser leaves Origin out of a same-origin
// GET, so a page on a host name that resolves to 127.0.0.1 (DNS rebinding) reaches the agent
// without one, but with its own host name in Host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pardex {

// The agent's port: where its server loop listens, and the one its Host names may carry.
inline constexpr std::uint16_t kAgentPort = 9100;

// True for the agent's own names, "127.0.0.1" and "localhost", with or without the agent's
// port (letter case aside), and for a request without a Host header.
bool host_names_the_agent(const std::optional<std::string>& host);

}  // namespace pardex
