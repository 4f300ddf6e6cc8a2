// The agent's in-process HTTP/1.1 server: one accept thread, a growing pool of connection
// threads, and a queue of parsed requests that the server loop takes one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "base_names.h"
#include "http/http_message.h"
#include "pardex/thread_start.h"

namespace pardex {

// What the server grants a client before it closes the connection.
inline constexpr std::chrono::milliseconds kRequestHeadTimeout{30'000};
inline constexpr std::chrono::milliseconds kIdleConnectionTimeout{120'000};
inline constexpr std::chrono::milliseconds kReplySendTimeout{30'000};
inline constexpr std::uint64_t kRequestBodyLimit = std::uint64_t{64} * 1024 * 1024;
// How long a connection thread beyond the four that always wait stays for a next connection.
inline constexpr std::chrono::milliseconds kSpareThreadLinger{5'000};

// The server's limits and how it starts threads. The product uses these defaults; tests
// shorten them, or refuse thread starts, to see what a client meets at the limits.
struct HttpServerOptions {
  // A request head must arrive whole within this time of its first byte.
  std::chrono::milliseconds head_timeout = kRequestHeadTimeout;
  // A connection that waits for its next request head gets this long for its first byte; a
  // body being read gets this long for each next piece.
  std::chrono::milliseconds idle_timeout = kIdleConnectionTimeout;
  // A send of a reply that gets no byte out for this long fails; the connection is closed.
  std::chrono::milliseconds send_timeout = kReplySendTimeout;
  // Reading a body longer than this fails, and the connection closes after the reply.
  std::uint64_t body_limit = kRequestBodyLimit;
  std::chrono::milliseconds spare_thread_linger = kSpareThreadLinger;
  // Starts the connection threads, with kConnectionThreadStack.
  ThreadStarter start_thread = start_detached_thread;
};

struct HttpServerCore;  // the state shared with the server's threads

// A running server. Complete here so that its owners can hold it in a std::unique_ptr;
// destroying it stops it as stop_http_server does.
class HttpServer {
 public:
  HttpServer(std::shared_ptr<HttpServerCore> core, std::thread accept_thread);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  const std::shared_ptr<HttpServerCore>& core() const { return core_; }

 private:
  std::shared_ptr<HttpServerCore> core_;
  std::thread accept_thread_;
};

// Starts serving on a socket that already listens (reads its local address first).
Result<std::unique_ptr<HttpServer>> start_http_server(Socket listener,
                                                      HttpServerOptions options = {});

// The next queued request, waiting while none is queued; none once the server has stopped
// accepting connections (after the first failure of its accept loop).
std::optional<HttpRequest> next_request(HttpServer& server);

// Ends the accept loop as its first failure would, from any thread: no connection is taken
// after it, the accept thread closes the listener, and next_request gives none once the queued
// requests are taken. A waiting accept is woken with a connection to the server's own address;
// returns once the loop has ended.
void end_accepting(HttpServer& server);

// Sets the stop signal, wakes a waiting accept with one connection to its own address,
// and releases the server. Requests already handed out can still be answered.
void stop_http_server(std::unique_ptr<HttpServer> server);

}  // namespace pardex
