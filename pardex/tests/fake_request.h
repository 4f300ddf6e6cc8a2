// Requests made in the test itself, with a body reader and a reply slot that record their use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_message.h"

namespace pardex::testing {

struct FakeExchange {
  std::vector<HttpReply> replies;
  int body_reads = 0;
};

inline HttpRequest fake_request(std::string method, std::string target,
                                std::vector<HttpHeader> headers,
                                const std::shared_ptr<FakeExchange>& exchange,
                                std::string body = "") {
  HttpRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.headers = std::move(headers);
  request.read_body = [exchange, body]() -> Result<std::string> {
    ++exchange->body_reads;
    return body;
  };
  request.respond = [exchange](HttpReply reply) { exchange->replies.push_back(std::move(reply)); };
  return request;
}

}  // namespace pardex::testing
