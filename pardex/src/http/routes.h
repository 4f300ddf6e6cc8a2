// Request handling: the route table, the router with its origin check, and the handler that
// writes every reply with its CORS headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_context.h"
#include "base_names.h"
#include "http/http_message.h"
#include "http/route_reply.h"

namespace pardex {

struct RouteRow {
  std::string_view method;
  std::string_view path;
  RouteHandler handler;
};

std::span<const RouteRow> route_table();

RouteReply route(AgentContext& context, HttpRequest& request,
                 const std::optional<std::string>& origin);

// Answers the request exactly once, then drops its reference to the context.
void handle_request(HttpRequest request, AgentContextPtr context);

std::optional<std::string> header_value(const std::vector<HttpHeader>& headers,
                                        std::string_view name);
HttpHeader header(std::string_view name, std::string_view value);

bool origin_allowed(std::string_view origin, const std::vector<std::string>& patterns);
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace pardex
