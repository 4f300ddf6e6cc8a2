// HTTP requests made up by tests: a method, a target and a body that read_body hands out.
#pragma once

#include <memory>
#include <string>

#include "http_message.h"

namespace pardex {

struct FakeRequest {
  HttpRequest request;
  std::shared_ptr<int> body_reads = std::make_shared<int>(0);
};

// A request whose read_body gives `body`, or the error text when `read_error` is set.
inline FakeRequest fake_request(std::string method, std::string target, std::string body,
                                std::string read_error = {}) {
  FakeRequest fake;
  fake.request.method = std::move(method);
  fake.request.target = std::move(target);
  auto reads = fake.body_reads;
  fake.request.read_body = [body = std::move(body), read_error = std::move(read_error),
                            reads]() -> Result<std::string> {
    ++*reads;
    if (!read_error.empty()) return Error{read_error};
    return body;
  };
  fake.request.respond = [](HttpReply) {};
  return fake;
}

}  // namespace pardex
