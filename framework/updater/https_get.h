// HTTPS GET requests for the updater, made with libcurl.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.h"

namespace velmora {

struct HttpsGetOptions {
  // Bounds the whole request, connection included; none means unbounded.
  std::optional<std::chrono::milliseconds> timeout;
  // Trust anchors in place of the system's store; empty in the product.
  std::string ca_file;
  // Called for every piece of a successful (2xx) answer's body with the piece's size and the
  // size the answer announces, if any.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_piece;
};

struct HttpsReply {
  long status = 0;
  std::string body;  // empty unless the status is 2xx
};

// A transport failure is an error; any HTTP status is a reply.
velmora::Result<HttpsReply> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace velmora
