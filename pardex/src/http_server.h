// The agent's in-process HTTP/1.1 server: one accept thread, a growing pool of connection
// threads, and a queue of parsed requests that the server loop takes one at a time.
#pragma once

#include <memory>
#include <optional>

#include "http_message.h"
#include "result.h"
#include "socket.h"

namespace pardex {

class HttpServer;

// Starts serving on a socket that already listens (reads its local address first).
Result<std::unique_ptr<HttpServer>> start_http_server(Socket listener);

// The next queued request, waiting while none is queued; none once the server has stopped
// accepting connections (after the first failure of its accept loop).
std::optional<HttpRequest> next_request(HttpServer& server);

// Sets the stop signal, wakes a waiting accept with one connection to its own address,
// and releases the server. Requests already handed out can still be answered.
void stop_http_server(std::unique_ptr<HttpServer> server);

}  // namespace pardex
