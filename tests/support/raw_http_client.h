// Test helper: a raw HTTP client over 127.0.0.1 on the agent's socket layer, for the agent's
// tests and the shell's alike. It sends bytes as given and reads the replies back as bytes: one
// at a time as their framing (Content-Length or chunked) marks them, or all until the server
// closes; plus one-call exchanges on a fresh connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/socket.h"

namespace velmora::testing {

struct RawReply {
  std::string head;  // status line and headers, up to and including the blank line
  std::string body;  // the bytes after the head that belong to this reply, as sent
  bool chunked = false;
  std::string decoded;  // the body with chunked framing removed
  std::vector<std::size_t> chunk_sizes;
};

class RawClient {
 public:
  // Connects at once; connected() and error() say how that went.
  explicit RawClient(std::uint16_t port,
                     std::chrono::milliseconds receive_timeout = std::chrono::seconds(10));

  bool connected() const { return socket_.valid(); }
  const std::string& error() const { return error_; }
  velmora::Socket& socket() { return socket_; }

  bool send(std::string_view bytes);

  // Everything the server sends until it closes the connection (or the receive time-out).
  std::string read_all();

  // True when the server has closed the connection: the next read gives the end of the
  // stream (and no further bytes).
  bool sees_end_of_stream();

  // Exactly `count` bytes (fewer when the stream ends first).
  std::string read_exactly(std::size_t count);

  // One reply: its head, then a body framed by Content-Length or chunked transfer. With
  // `body_expected` false (HEAD, 1xx, 204, 304) the head alone is the reply. Nothing when the
  // stream ends before the reply does.
  std::optional<RawReply> read_reply(bool body_expected = true);

 private:
  bool fill();

  velmora::Socket socket_;
  std::string error_;
  std::string pending_;
};

// Sends the bytes on a fresh connection and reads until the peer closes (or 5 s pass without
// data). Throws std::runtime_error when the port takes no connection.
std::string raw_exchange(std::uint16_t port, std::string_view request);

// Sends one request on a fresh connection and reads one reply as its framing marks it (empty
// when no whole reply comes), then closes first, so that the server's side of the port keeps
// no TIME_WAIT connection. Throws std::runtime_error when the port takes no connection.
std::string raw_exchange_by_length(std::uint16_t port, std::string_view request);

// One HTTP/1.0 GET with extra header lines (each ending in CR LF): the whole reply, or nothing
// when none came.
std::optional<std::string> http_get(std::uint16_t port, const std::string& path,
                                    const std::string& headers = {});

// The body after the blank line, and the header block before it.
std::string reply_body(const std::string& reply);
std::string reply_head(const std::string& reply);

}  // namespace velmora::testing
