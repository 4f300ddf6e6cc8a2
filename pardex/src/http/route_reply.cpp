// The replies that routes share.
#include "http/route_reply.h"

#include <utility>

#include "text/text.h"

namespace pardex {

RouteReply error_reply(std::uint16_t status, std::string text) {
  RouteReply reply;
  reply.status = status;
  reply.body = Json::object();
  // "detail" is the only member, so every error body has the same shape.
  reply.body["detail"] = std::move(text);
  return reply;
}

RouteReply disk_error_reply(std::string_view error_text) {
  // Status 507 carries a fixed prefix followed by the error text as cut_text shortens it.
  return error_reply(507, "Diskka yozilmadi: " + cut_text(error_text));
}

}  // namespace pardex
