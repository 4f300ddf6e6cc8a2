// A raw HTTP client for tests over 127.0.0.1: sends bytes as given and reads replies back as
// bytes, splitting them by their framing so tests can look at every byte of each reply.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_names.h"

namespace pardex::testing {

struct RawReply {
  std::string head;  // status line and headers, up to and including the blank line
  std::string body;  // the bytes after the head that belong to this reply, as sent
  bool chunked = false;
  std::string decoded;  // the body with chunked framing removed
  std::vector<std::size_t> chunk_sizes;
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port,
                     std::chrono::milliseconds receive_timeout = std::chrono::seconds(10)) {
    Result<Socket> connected = connect_loopback(port, std::chrono::seconds(5));
    if (!connected) {
      error_ = connected.error();
      return;
    }
    socket_ = std::move(connected).value();
    if (Status timed = set_receive_timeout(socket_, receive_timeout); !timed) {
      error_ = timed.error();
      socket_.close();
    }
  }

  bool connected() const { return socket_.valid(); }
  const std::string& error() const { return error_; }
  Socket& socket() { return socket_; }

  bool send(std::string_view bytes) { return send_all(socket_, bytes).ok(); }

  // Everything the server sends until it closes the connection (or the receive time-out).
  std::string read_all() {
    std::string out = std::move(pending_);
    pending_.clear();
    return out + receive_until_end(socket_);
  }

  // True when the server has closed the connection: the next read gives the end of the
  // stream (and no further bytes).
  bool sees_end_of_stream() {
    if (!pending_.empty()) return false;
    char byte;
    Result<std::size_t> got = receive_some(socket_, &byte, 1);
    if (got && got.value() == 1) pending_ += byte;
    return got && got.value() == 0;
  }

  // Exactly `count` bytes (fewer when the stream ends first).
  std::string read_exactly(std::size_t count) {
    while (pending_.size() < count && fill()) {
    }
    std::string out = pending_.substr(0, count);
    pending_.erase(0, out.size());
    return out;
  }

  // One reply: its head, then a body framed by Content-Length or chunked transfer. With
  // `body_expected` false (HEAD, 1xx, 204, 304) the head alone is the reply.
  std::optional<RawReply> read_reply(bool body_expected = true) {
    RawReply reply;
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    reply.head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    std::string lowered = reply.head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.chunked = lowered.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos;
    if (!body_expected) return reply;
    if (!reply.chunked) {
      std::size_t at = lowered.find("\r\ncontent-length: ");
      if (at == std::string::npos) return reply;
      std::size_t length = std::stoul(lowered.substr(at + 18));
      reply.body = read_exactly(length);
      reply.decoded = reply.body;
      if (reply.body.size() != length) return std::nullopt;
      return reply;
    }
    for (;;) {
      std::size_t line_end;
      while ((line_end = pending_.find("\r\n")) == std::string::npos) {
        if (!fill()) return std::nullopt;
      }
      std::size_t size = std::stoul(pending_.substr(0, line_end), nullptr, 16);
      std::string framed = read_exactly(line_end + 2 + size + 2);
      if (framed.size() != line_end + 2 + size + 2) return std::nullopt;
      reply.body += framed;
      if (size == 0) return reply;
      reply.chunk_sizes.push_back(size);
      reply.decoded += framed.substr(line_end + 2, size);
    }
  }

 private:
  bool fill() {
    char buffer[8192];
    Result<std::size_t> got = receive_some(socket_, buffer, sizeof buffer);
    if (!got || got.value() == 0) return false;
    pending_.append(buffer, got.value());
    return true;
  }

  Socket socket_;
  std::string error_;
  std::string pending_;
};

}  // namespace pardex::testing
