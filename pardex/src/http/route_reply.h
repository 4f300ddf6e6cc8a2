// What a route is to its topic: a handler answering a status and a JSON body, and the replies
// that routes share (an error {"detail": text}, a file that could not be written). The topics'
// handlers build these; the route table in routes.cpp calls them and writes their replies out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/agent_context.h"
#include "base_names.h"
#include "http/http_message.h"

namespace pardex {

struct RouteReply {
  std::uint16_t status = 200;
  Json body;  // always an object; error replies are {"detail": text}
};

using RouteHandler = RouteReply (*)(AgentContext& context, HttpRequest& request);

// A route reply {"detail": text} with the given status.
RouteReply error_reply(std::uint16_t status, std::string text);

// 507 {"detail": "Diskka yozilmadi: " and the first 120 characters of the error text}: a file
// that had to be written was not.
RouteReply disk_error_reply(std::string_view error_text);

}  // namespace pardex
