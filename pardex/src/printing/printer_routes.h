// The printer routes: GET /health, GET /printers, POST /printer, POST /test and POST /drawer.
#pragma once

#include <string_view>
#include <vector>

#include "agent/agent_context.h"
#include "base_names.h"
#include "http/http_message.h"
#include "http/route_reply.h"
#include "printing/printer_backend.h"

namespace pardex {

// ESC p for drawer pin 2, then pin 5, each 50 ms on and 500 ms off.
inline constexpr std::string_view kDrawerPulse{"\x1b\x70\x00\x19\xfa\x1b\x70\x01\x19\xfa", 10};

// The protocol version that GET /health and GET /printers send under "versiya".
inline constexpr int kProtocolVersion = 2;

// One {"name": ..., "kind": ...} object per entry, in order.
Json printers_json(const std::vector<PrinterEntry>& entries);

RouteReply health_route(AgentContext& context, HttpRequest& request);
RouteReply printers_route(AgentContext& context, HttpRequest& request);
RouteReply select_printer_route(AgentContext& context, HttpRequest& request);
RouteReply test_print_route(AgentContext& context, HttpRequest& request);
RouteReply drawer_route(AgentContext& context, HttpRequest& request);

}  // namespace pardex
