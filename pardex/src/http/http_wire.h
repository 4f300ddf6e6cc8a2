// The parts of the HTTP server's wire format that need no socket: reason phrases, the Date
// header's time form, the choice between Content-Length and chunked transfer, and the text
// of a whole reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace pardex {

// The product token of the "Server" header.
inline constexpr std::string_view kServerName = "pardex";
// Without a TE header that decides, bodies of this size or more are sent chunked.
inline constexpr std::size_t kChunkedThreshold = 32768;
inline constexpr std::size_t kMaxChunkSize = 8192;

// The standard reason phrase of a status code ("Unknown" for codes without one).
std::string_view reason_phrase(unsigned status);

// The IMF-fixdate form of a time, e.g. "Sat, 12 Dec 2026 14:02:32 GMT".
std::string imf_fixdate(std::chrono::system_clock::time_point when);

// What a request's TE header values (all of them, joined with commas) ask for among the
// transfer codings the server can send: the one of "chunked" and "identity" with the highest
// q-value above 0 (the first listed on a tie), or none when neither is named that way.
enum class CodingWish { none, chunked, identity };
CodingWish preferred_coding(std::string_view te_values);

// How a reply goes out for the request it answers.
struct ReplyFraming {
  int version_minor = 1;  // the request's HTTP/1.x
  bool head_request = false;
  CodingWish wish = CodingWish::none;
};

bool sends_chunked(const ReplyFraming& framing, unsigned status, std::size_t body_size);
bool sends_body(const ReplyFraming& framing, unsigned status);

// Appends the reply's status line, headers and (when it is sent) body to `out`.
void append_reply(std::string& out, const ReplyFraming& framing, const HttpReply& reply,
                  std::chrono::system_clock::time_point now);

}  // namespace pardex
