// Request handling: origin rules, the router with its route table, and the reply writer
// that adds the CORS and Private Network Access headers.
#include "routes.h"

#include <utility>

#include "ascii.h"
#include "base_names.h"
#include "lowercase.h"
#include "offline_store.h"
#include "pardex/pyjson.h"
#include "printer_routes.h"
#include "printing.h"

namespace pardex {
namespace {

// The route table: one row per method and path, each row answered by its handler. Every
// route's topic adds its row here; a target without a row answers 404.
const std::vector<RouteRow>& route_rows() {
  // A function-local static, built once on its first call. Method and path are compared exactly,
  // so a target with a query string such as "/health?x=1" finds no row.
  static const std::vector<RouteRow> rows = {
      {"GET", "/health", health_route},
      {"GET", "/printers", printers_route},
      {"POST", "/printer", select_printer_route},
      {"POST", "/test", test_print_route},
      {"POST", "/drawer", drawer_route},
      {"POST", "/print", print_route},
      {"GET", "/offline", get_offline},
      {"POST", "/offline/keep", post_offline_keep},
      {"POST", "/offline/forget", post_offline_forget},
  };
  return rows;
}

// The same text answers both an unsupported method (501) and an unknown target (404).
const std::string kNotHere = "yo\u2018q";
const std::string kOriginRefused = "Bu manzildan ruxsat yo\u2018q";

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

bool in_wildcard_set(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Backtracking matcher over byte positions. Positions already shown not to match are
// remembered when the pattern has more than one "*", so several stars cannot make the
// search blow up; the answer is the same as without the memory.
class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view pattern, std::string_view text)
      : pattern_(pattern), text_(text) {
    // The memory is kept only when there are two or more stars. With one star, the characters
    // after it are compared straight through with no further branching.
    if (pattern.find('*') != pattern.rfind('*')) {
      failed_.assign((pattern.size() + 1) * (text.size() + 1), false);
    }
  }

  bool matches(std::size_t p, std::size_t t) {
    while (p < pattern_.size() && pattern_[p] != '*') {
      if (t >= text_.size() || text_[t] != pattern_[p]) return false;
      ++p, ++t;
    }
    if (p == pattern_.size()) return t == text_.size();
    // The memory is one flag per pair of pattern position and text position, indexed as p * (text
    // length + 1) + t.
    if (!failed_.empty() && failed_[p * (text_.size() + 1) + t]) return false;
    std::size_t run = 0;
    while (t + run < text_.size() && in_wildcard_set(text_[t + run])) ++run;
    for (std::size_t n = 1; n <= run; ++n) {
      if (matches(p + 1, t + n)) return true;
    }
    if (!failed_.empty()) failed_[p * (text_.size() + 1) + t] = true;
    return false;
  }

 private:
  std::string_view pattern_;
  std::string_view text_;
  std::vector<bool> failed_;
};

}  // namespace

std::span<const RouteRow> route_table() {
  return route_rows();
}

// Returns the first header whose name matches regardless of case; later headers of the same name
// are ignored.
std::optional<std::string> header_value(const std::vector<HttpHeader>& headers,
                                        std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Stops the program through fatal_stop, rather than sending a header that is not ASCII.
HttpHeader header(std::string_view name, std::string_view value) {
  if (!is_ascii(name) || !is_ascii(value)) {
    fatal_stop("sarlavha", "header name or value is not ASCII");
  }
  return HttpHeader{std::string(name), std::string(value)};
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  return WildcardMatcher(pattern, text).matches(0, 0);
}

// Origin and patterns are both lowered with to_lower_full, so case never decides a match. An empty
// pattern list refuses every origin.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& patterns) {
  const std::string lowered_origin = to_lower_full(origin);
  for (const std::string& pattern : patterns) {
    if (wildcard_match(to_lower_full(pattern), lowered_origin)) return true;
  }
  return false;
}

RouteReply error_reply(std::uint16_t status, std::string text) {
  RouteReply reply;
  reply.status = status;
  reply.body = Json::object();
  reply.body["detail"] = std::move(text);
  return reply;
}

RouteReply route(AgentContext& context, HttpRequest& request,
                 const std::optional<std::string>& origin) {
  // A request without an Origin header skips this check. A refused origin gets 403 before any
  // handler runs, OPTIONS included.
  if (origin && !origin_allowed(*origin, context.allowed_origins)) {
    return error_reply(403, kOriginRefused);
  }
  // A preflight is answered 200 with an empty object for any target, without consulting the route
  // table.
  if (request.method == "OPTIONS") return RouteReply{200, Json::object()};
  if (request.method != "GET" && request.method != "POST") return error_reply(501, kNotHere);
  for (const RouteRow& row : route_table()) {
    if (row.method == request.method && row.path == request.target) {
      return row.handler(context, request);
    }
  }
  return error_reply(404, kNotHere);
}

void handle_request(HttpRequest request, AgentContextPtr context) {
  const std::optional<std::string> origin = header_value(request.headers, "Origin");
  const std::optional<std::string> private_network =
      header_value(request.headers, "Access-Control-Request-Private-Network");
  const bool private_network_requested = private_network && !private_network->empty();

  RouteReply reply = route(*context, request, origin);

  HttpReply http_reply;
  http_reply.status = reply.status;
  http_reply.body = pyjson::dumps(reply.body, true);
  // CORS headers go only to an allowed origin, so a browser cannot read a 403 reply. The
  // private-network grant is added only when the preflight asked for it with a non-empty value.
  if (origin && origin_allowed(*origin, context->allowed_origins)) {
    http_reply.headers.push_back(header("Access-Control-Allow-Origin", *origin));
    http_reply.headers.push_back(header("Access-Control-Allow-Headers", "content-type"));
    if (private_network_requested) {
      http_reply.headers.push_back(header("Access-Control-Allow-Private-Network", "true"));
    }
  }
  // Sent on every reply, because Access-Control-Allow-Origin depends on the Origin, and a cache
  // must not reuse a reply across origins.
  http_reply.headers.push_back(header("Vary", "Origin"));
  http_reply.headers.push_back(header("Content-Type", "application/json"));

  // When there is no respond callback, the reply is built and then dropped.
  if (request.respond) request.respond(std::move(http_reply));
  context.reset();
}

}  // namespace pardex
