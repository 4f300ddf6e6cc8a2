// The Host names under which the agent answers a request without an Origin header.
#include "http/agent_host.h"

#include <string_view>

#include "text/ascii.h"

namespace pardex {

bool host_names_the_agent(const std::optional<std::string>& host) {
  if (!host) return true;
  std::string_view name = *host;
  const std::string port_suffix = ":" + std::to_string(kAgentPort);
  if (name.size() > port_suffix.size() && name.ends_with(port_suffix)) {
    name.remove_suffix(port_suffix.size());
  }
  return equals_ignoring_case(name, "127.0.0.1") || equals_ignoring_case(name, "localhost");
}

}  // namespace pardex
