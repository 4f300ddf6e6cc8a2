// Test helper: the raw HTTP client over 127.0.0.1 and the exchanges made with it.
#include "raw_http_client.h"

#include <cctype>
#include <stdexcept>

namespace velmora::testing {

using namespace velmora;

// On failure error_ holds the reason and socket_ is left unconnected; nothing is thrown.
RawClient::RawClient(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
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

bool RawClient::send(std::string_view bytes) {
  return send_all(socket_, bytes).ok();
}

std::string RawClient::read_all() {
  // Bytes buffered by earlier reads come first, then whatever the socket still yields.
  std::string out = std::move(pending_);
  pending_.clear();
  return out + receive_until_end(socket_);
}

bool RawClient::sees_end_of_stream() {
  // Buffered bytes mean the stream has not ended yet.
  if (!pending_.empty()) return false;
  char byte;
  Result<std::size_t> got = receive_some(socket_, &byte, 1);
  // A byte taken while probing is kept so later reads still see it; a failed or timed-out read
  // counts as not ended.
  if (got && got.value() == 1) pending_ += byte;
  return got && got.value() == 0;
}

std::string RawClient::read_exactly(std::size_t count) {
  while (pending_.size() < count && fill()) {
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  return out;
}

std::optional<RawReply> RawClient::read_reply(bool body_expected) {
  RawReply reply;
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  // The head keeps its blank line; pending_ keeps what follows, possibly part of the next reply.
  reply.head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  std::string lowered = reply.head;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading CR LF keeps the status line from matching, and exactly one space must follow the
  // colon.
  reply.chunked = lowered.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos;
  if (!body_expected) return reply;
  if (!reply.chunked) {
    std::size_t at = lowered.find("\r\ncontent-length: ");
    if (at == std::string::npos) return reply;
    // 18 is the length of the searched text, so stoul starts at the digits and stops at the CR;
    // "Content-Length: 5" gives 5.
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
    // The size line is hex: "1a" gives 26.
    std::size_t size = std::stoul(pending_.substr(0, line_end), nullptr, 16);
    // For a size line "1a" that is 2 + 2 + 26 + 2 = 32 bytes: the size line, its CR LF, the data
    // and its CR LF.
    std::string framed = read_exactly(line_end + 2 + size + 2);
    if (framed.size() != line_end + 2 + size + 2) return std::nullopt;
    // body keeps the framing as sent; decoded gets only the data.
    reply.body += framed;
    // The zero-size last chunk ends the body and is not listed in chunk_sizes.
    if (size == 0) return reply;
    reply.chunk_sizes.push_back(size);
    reply.decoded += framed.substr(line_end + 2, size);
  }
}

bool RawClient::fill() {
  char buffer[8192];
  Result<std::size_t> got = receive_some(socket_, buffer, sizeof buffer);
  // Zero bytes mean the peer closed; an error or the receive time-out ends filling as well.
  if (!got || got.value() == 0) return false;
  pending_.append(buffer, got.value());
  return true;
}

namespace {

RawClient connect_or_throw(std::uint16_t port) {
  RawClient client(port, std::chrono::seconds(5));
  if (!client.connected()) throw std::runtime_error("cannot connect: " + client.error());
  return client;
}

}  // namespace

std::string raw_exchange(std::uint16_t port, std::string_view request) {
  RawClient client = connect_or_throw(port);
  client.send(request);
  return client.read_all();
}

std::string raw_exchange_by_length(std::uint16_t port, std::string_view request) {
  RawClient client = connect_or_throw(port);
  client.send(request);
  std::optional<RawReply> reply = client.read_reply();
  return reply ? reply->head + reply->body : std::string();
}

std::optional<std::string> http_get(std::uint16_t port, const std::string& path,
                                    const std::string& headers) {
  RawClient client(port, std::chrono::seconds(5));
  if (!client.connected()) return std::nullopt;
  // HTTP/1.0 makes the server close after replying, which read_all waits for; the final CR LF ends
  // the header block.
  client.send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
  std::string reply = client.read_all();
  if (reply.empty()) return std::nullopt;
  return reply;
}

std::string reply_body(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::string reply_head(const std::string& reply) {
  // Without a blank line find gives npos and the whole reply is returned.
  return reply.substr(0, reply.find("\r\n\r\n"));
}

}  // namespace velmora::testing
