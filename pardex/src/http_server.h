// The agent's in-process HTTP/1.1 server: one accept thread, a growing pool of connection
// threads, and a queue of parsed requests that the server loop takes one at a time.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "base_names.h"
#include "http_message.h"
#include "socket.h"

namespace pardex {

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
Result<std::unique_ptr<HttpServer>> start_http_server(Socket listener);

// The next queued request, waiting while none is queued; none once the server has stopped
// accepting connections (after the first failure of its accept loop).
std::optional<HttpRequest> next_request(HttpServer& server);

// Sets the stop signal, wakes a waiting accept with one connection to its own address,
// and releases the server. Requests already handed out can still be answered.
void stop_http_server(std::unique_ptr<HttpServer> server);

}  // namespace pardex
