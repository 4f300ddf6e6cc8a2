// The agent served over real loopback sockets inside a test: a context built from the settings
// file as at start-up, the HTTP server on a free port, and one-request exchanges with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent_context.h"
#include "base_names.h"
#include "http/http_message.h"

namespace pardex::testing {

struct WireReply {
  int status = 0;
  std::vector<HttpHeader> headers;
  std::string body;  // the bytes as sent
  Json json() const;
};

// One request on a fresh connection ("Connection: close"); status 0 when the exchange failed.
WireReply http_exchange(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body = "", const std::vector<HttpHeader>& headers = {});

// Starts serving on 127.0.0.1 with the platform's printer backend. The server and its loop
// live until the process ends.
class AgentOverHttp {
 public:
  explicit AgentOverHttp(const std::filesystem::path& data_dir);
  std::uint16_t port() const { return port_; }
  AgentContext& context() { return *context_; }

  WireReply call(const std::string& method, const std::string& target,
                 const std::string& body = "") const {
    return http_exchange(port_, method, target, body);
  }

 private:
  AgentContextPtr context_;
  std::uint16_t port_ = 0;
};

}  // namespace pardex::testing
