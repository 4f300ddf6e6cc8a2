// Request handling: origin rules, the router with its route table, and the reply writer
// that adds the CORS and Private Network Access headers.
#include "http/routes.h"

#include <cstdint>
#include <utility>

#include "base_names.h"
#include "http/agent_host.h"
#include "pardex/pyjson.h"
#include "printing/printer_routes.h"
#include "printing/printing.h"
#include "store/offline_store.h"
#include "text/ascii.h"
#include "text/lowercase.h"

namespace pardex {
namespace {

// The route table: one row per method and path, each row answered by its handler. Every
// route's topic adds its row here; a target without a row answers 404.
const std::vector<RouteRow>& route_rows() {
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

// Runs the pattern as an automaton over the text, all its states at once as the bits of a
// word array. Bit i says that the first i pattern bytes can match the text read so far. A text
// byte moves bit i to bit i+1 when pattern byte i takes it (the same byte, or a "*" and a byte
// of the set), and keeps bit i when pattern byte i-1 is a "*" and the byte is of the set: a
// "*" takes one byte of its set, then either stops or takes another. Each text byte costs one
// pass over the words, so a match costs about (|pattern| / 64 + 1) x |text| steps.
class WildcardMatcher {
 public:
  explicit WildcardMatcher(std::string_view pattern)
      : words_((pattern.size() + 1 + 63) / 64),
        end_bit_(pattern.size()),
        takes_(256 * words_, 0),
        keeps_(256 * words_, 0) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] != '*') {
        set_bit(takes_, static_cast<unsigned char>(pattern[i]), i);
        continue;
      }
      for (int byte = 0; byte < 256; ++byte) {
        if (!in_wildcard_set(static_cast<char>(byte))) continue;
        set_bit(takes_, byte, i);
        set_bit(keeps_, byte, i + 1);
      }
    }
  }

  bool matches(std::string_view text) const {
    std::vector<std::uint64_t> state(words_, 0);
    state[0] = 1;
    for (char c : text) {
      const std::size_t row = static_cast<unsigned char>(c) * words_;
      std::uint64_t carry = 0;
      std::uint64_t any = 0;
      for (std::size_t w = 0; w < words_; ++w) {
        const std::uint64_t moved = state[w] & takes_[row + w];
        const std::uint64_t next = (moved << 1) | carry | (state[w] & keeps_[row + w]);
        carry = moved >> 63;
        state[w] = next;
        any |= next;
      }
      if (any == 0) return false;
    }
    return (state[end_bit_ / 64] >> (end_bit_ % 64)) & 1;
  }

 private:
  // Sets bit `bit` in the mask of one byte value.
  void set_bit(std::vector<std::uint64_t>& masks, int byte, std::size_t bit) {
    masks[byte * words_ + bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  std::size_t words_;
  std::size_t end_bit_;
  // Per byte value, `words_` words each: bit i of takes_ when pattern byte i takes that byte;
  // bit i of keeps_ when pattern byte i-1 is a "*" that takes it and may go on.
  std::vector<std::uint64_t> takes_;
  std::vector<std::uint64_t> keeps_;
};

}  // namespace

std::span<const RouteRow> route_table() {
  return route_rows();
}

std::optional<std::string> header_value(const std::vector<HttpHeader>& headers,
                                        std::string_view name) {
  for (const HttpHeader& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpHeader header(std::string_view name, std::string_view value) {
  if (!is_ascii(name) || !is_ascii(value)) {
    fatal_stop("sarlavha", "header name or value is not ASCII");
  }
  return HttpHeader{std::string(name), std::string(value)};
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  return WildcardMatcher(pattern).matches(text);
}

bool origin_allowed(std::string_view origin, const std::vector<std::string>& patterns) {
  const std::string lowered_origin = to_lower_full(origin);
  for (const std::string& pattern : patterns) {
    if (wildcard_match(to_lower_full(pattern), lowered_origin)) return true;
  }
  return false;
}

RouteReply route(AgentContext& context, HttpRequest& request,
                 const std::optional<std::string>& origin) {
  if (origin && !origin_allowed(*origin, context.allowed_origins)) {
    return error_reply(403, kOriginRefused);
  }
  if (!origin && !host_names_the_agent(header_value(request.headers, "Host"))) {
    return error_reply(403, kOriginRefused);
  }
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
  if (origin && origin_allowed(*origin, context->allowed_origins)) {
    http_reply.headers.push_back(header("Access-Control-Allow-Origin", *origin));
    http_reply.headers.push_back(header("Access-Control-Allow-Headers", "content-type"));
    if (private_network_requested) {
      http_reply.headers.push_back(header("Access-Control-Allow-Private-Network", "true"));
    }
  }
  http_reply.headers.push_back(header("Vary", "Origin"));
  http_reply.headers.push_back(header("Content-Type", "application/json"));

  if (request.respond) request.respond(std::move(http_reply));
  context.reset();
}

}  // namespace pardex
