// The agent served over real loopback sockets inside a test, and plain HTTP/1.1 exchanges with it.
#include "agent_over_http.h"

#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "agent/agent_start.h"
#include "http/http_server.h"
#include "raw_http_client.h"
#include "http/routes.h"
#include "store/settings.h"
#include "velmora/socket.h"

namespace pardex::testing {

// A body that is not JSON becomes a JSON string "<not JSON: ...>" rather than an exception, so a
// comparison against it shows the bytes that came back.
Json WireReply::json() const {
  try {
    return Json::parse(body);
  } catch (const std::exception&) {
    return Json("<not JSON: " + body + ">");
  }
}

namespace {

// "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\nbody" into its parts; the body is what
// Content-Length says, or everything to the end.
WireReply parse_reply(const std::string& bytes) {
  WireReply reply;
  const auto head_end = bytes.find("\r\n\r\n");
  // A reply without the blank line that ends its head, or not starting "HTTP/", leaves status 0
  // and empty parts, the same as a failed exchange.
  if (head_end == std::string::npos || bytes.compare(0, 5, "HTTP/") != 0) return reply;
  const auto first_space = bytes.find(' ');
  // The three characters after the first space are the status: "HTTP/1.1 404 Not Found" gives 404.
  reply.status = std::stoi(bytes.substr(first_space + 1, 3));
  // Headers start after the status line and run up to the blank line at head_end.
  std::size_t at = bytes.find("\r\n") + 2;
  std::size_t length = std::string::npos;
  while (at < head_end) {
    const auto line_end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, line_end - at);
    const auto colon = line.find(':');
    HttpHeader header{line.substr(0, colon), line.substr(colon + 1)};
    while (!header.value.empty() && header.value.front() == ' ') header.value.erase(0, 1);
    std::string lower = header.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are compared without regard to case; with no Content-Length, length stays npos and the
    // body runs to the end of the bytes.
    if (lower == "content-length") length = std::stoul(header.value);
    reply.headers.push_back(std::move(header));
    at = line_end + 2;
  }
  // A body shorter than Content-Length is taken as far as it arrived.
  reply.body = bytes.substr(head_end + 4, length);
  return reply;
}

}  // namespace

WireReply http_exchange(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::string& body, const std::vector<HttpHeader>& headers) {
  velmora::testing::RawClient client(port, std::chrono::seconds(60));
  if (!client.connected()) return {};
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const HttpHeader& header : headers) request += header.name + ": " + header.value + "\r\n";
  // Only POST gets a Content-Length; a body given with another method is sent without one.
  if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  if (!client.send(request)) return {};
  return parse_reply(client.read_all());
}

AgentOverHttp::AgentOverHttp(const std::filesystem::path& data_dir) {
  context_ =
      build_agent_context(data_dir, load_settings(data_dir), make_platform_printer_backend());
  std::random_device random;
  Result<Socket> listener = Error{""};
  for (int attempt = 0; attempt < 200; ++attempt) {
    // A random port in 20000..49999; a port already taken just leads to the next of up to 200
    // tries.
    port_ = static_cast<std::uint16_t>(20000 + random() % 30000);
    listener = listen_loopback(port_, 128);
    if (listener) break;
  }
  if (!listener) throw std::runtime_error("no free loopback port: " + listener.error());
  Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener.value()));
  if (!started) throw std::runtime_error("HTTP server did not start: " + started.error());
  // The server is never stopped: tests end with the process.
  std::thread([server = std::move(started.value()), context = context_]() mutable {
    while (std::optional<HttpRequest> request = next_request(*server)) {
      std::thread(handle_request, std::move(*request), context).detach();
    }
  }).detach();
}

}  // namespace pardex::testing
