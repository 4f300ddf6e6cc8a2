// One HTTP request as the server hands it to the agent, and the reply the agent sends back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base_names.h"

namespace pardex {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpReply {
  std::uint16_t status = 200;
  std::vector<HttpHeader> headers;  // the agent's own headers, in sending order
  std::string body;
};

struct HttpRequest {
  std::string method;
  std::string target;               // as sent on the request line, nothing decoded
  int version_minor = 1;            // HTTP/1.0 or HTTP/1.1
  std::vector<HttpHeader> headers;  // in received order, values trimmed

  // Reads the whole body; sends an owed "100 Continue" first, at most once. Call once.
  std::function<Result<std::string>()> read_body;
  // Sends the one reply; a failure to send is dropped.
  std::function<void(HttpReply)> respond;
};

}  // namespace pardex
