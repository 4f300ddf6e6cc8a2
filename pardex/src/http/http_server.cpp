// The agent's HTTP/1.1 server. An accept thread hands connections to a pool of connection
// threads (four at the start, one more whenever all are busy). A connection thread parses one
// request head at a time with Beast's parser, queues the request for next_request() and waits
// until that request has been answered before it reads the next one, so replies leave in
// request order. The request's read_body and respond run on whichever thread calls them and
// share the connection through shared ownership, so they keep working after the server stops.
//
// Limits and choices of this server: request heads up to 64 KiB (a larger one gets 400);
// bodies up to HttpServerOptions::body_limit (reading a longer one fails at once, by its
// Content-Length or by the chunk that passes the limit); a Transfer-Encoding other than
// chunked gets 400; any version other than HTTP/1.0 and 1.1 gets 505; time-outs for a head
// (from its first byte), for an idle connection (blank lines before a request line do not
// count as a start, nor do they reset the wait) and for each send, after which the connection
// is closed without a reply; before closing after an error reply the connection reads what
// the client still sends (at most 2 s), so that the reply is not lost to a reset; a stop shuts
// down the connections that wait for their next request. A new connection for which no thread
// is idle and none can be started is closed at once rather than left waiting for a busy one.
#include "http/http_server.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "http/http_wire.h"
#include "text/ascii.h"

namespace pardex {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using BeastView = boost::beast::string_view;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kInitialWorkers = 4;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kInitialBuffer = 16 * 1024;
// A parser that consumes nothing of this much buffered input will never make progress.
constexpr std::size_t kMaxBuffer = 1024 * 1024;
// Replies larger than this do not keep their buffer for the connection's next reply.
constexpr std::size_t kKeptOutputCapacity = 256 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kVersionText = "This server only supports HTTP versions 1.0 and 1.1";

bool contains_lowercased(std::string_view value, std::string_view word) {
  std::string lowered(value);
  for (char& c : lowered) c = lower_ascii(c);
  return lowered.find(word) != std::string::npos;
}

bool has_byte_above_127(const char* data, std::size_t size) {
  return std::any_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) > 127; });
}

// Beast's parser with callbacks that fill our request directly and send body bytes to a sink.
class RequestParser final : public http::basic_parser<true> {
 public:
  RequestParser(HttpRequest& request) : request_(request) {
    header_limit(kHeaderLimit);
    // No limit while the head is parsed: a Content-Length above the limit must still let the
    // request through, so that only reading its body fails. The limit is set once the head
    // is done (the parser then checks each chunk size against what is left of it).
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  std::string* body_sink = nullptr;  // none: body bytes are dropped

 private:
  void on_request_impl(http::verb, BeastView method, BeastView target, int version,
                       error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    request_.version_minor = version % 10;
  }
  void on_response_impl(int, BeastView, int, error_code&) override {}
  void on_field_impl(http::field, BeastView name, BeastView value, error_code&) override {
    std::string_view trimmed = trim_spaces_and_tabs({value.data(), value.size()});
    request_.headers.push_back({std::string(name.data(), name.size()), std::string(trimmed)});
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(BeastView body, error_code&) override { return take_body(body); }
  void on_chunk_header_impl(std::uint64_t, BeastView, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, BeastView body, error_code&) override {
    return take_body(body);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t take_body(BeastView body) {
    if (body_sink != nullptr) body_sink->append(body.data(), body.size());
    return body.size();
  }

  HttpRequest& request_;
};

enum class Outcome { pending, answered, send_failed, abandoned };

// One client connection: its socket, the bytes received but not yet parsed, the parser of the
// current request and what the reply to it needs to know.
struct Connection {
  Connection(Socket accepted, const HttpServerOptions& server_options)
      : socket(std::move(accepted)), options(server_options) {}

  Socket socket;
  const HttpServerOptions options;            // a copy: requests may outlive the server
  std::chrono::milliseconds receive_wait{0};  // the socket's receive time-out as last set
  std::vector<char> input = std::vector<char>(kInitialBuffer);
  std::size_t input_begin = 0;
  std::size_t input_end = 0;
  std::optional<RequestParser> parser;
  bool broken = false;  // the stream is no longer at a message boundary we know
  std::string output;

  // The current request, fixed before it is handed out.
  ReplyFraming framing;
  bool expect_continue = false;
  bool continue_sent = false;
  bool keep_alive = true;

  // Whether the server may shut the socket down to end a wait for the next request head;
  // guarded by the server's mutex.
  bool reading_head = false;

  std::mutex mutex;
  std::condition_variable changed;
  Outcome outcome = Outcome::pending;

  void finish(Outcome result) {
    {
      std::lock_guard lock(mutex);
      outcome = result;
    }
    changed.notify_one();
  }
};

// The request as handed out: read_body and respond share it; when the last copy of the
// request goes away unanswered, its connection learns so and closes.
struct Exchange {
  explicit Exchange(std::shared_ptr<Connection> c) : connection(std::move(c)) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    if (!answered) connection->finish(Outcome::abandoned);
  }

  std::shared_ptr<Connection> connection;
  std::mutex mutex;
  bool body_taken = false;
  bool answered = false;
};

// Receives more bytes behind the unparsed ones, waiting at most `wait` for them; 0 at the
// end of the stream. The socket option is set only when the wait differs from the last one,
// so a connection that keeps to the usual waits costs no extra call per request.
Result<std::size_t> receive_more(Connection& c, std::chrono::milliseconds wait) {
  if (c.input_begin == c.input_end) {
    c.input_begin = c.input_end = 0;
  } else if (c.input_end == c.input.size()) {
    if (c.input_begin > 0) {
      std::memmove(c.input.data(), c.input.data() + c.input_begin, c.input_end - c.input_begin);
      c.input_end -= c.input_begin;
      c.input_begin = 0;
    } else {
      if (c.input.size() >= kMaxBuffer) return Error{"request data too large to parse"};
      c.input.resize(c.input.size() * 2);
    }
  }
  if (wait != c.receive_wait) {
    Status set = set_receive_timeout(c.socket, wait);
    if (!set) return Error{set.error()};
    c.receive_wait = wait;
  }
  Result<std::size_t> received =
      receive_some(c.socket, c.input.data() + c.input_end, c.input.size() - c.input_end);
  if (received && received.value() > 0) c.input_end += received.value();
  return received;
}

std::size_t feed_parser(Connection& c, error_code& ec) {
  std::size_t used = c.parser->put(
      boost::asio::const_buffer(c.input.data() + c.input_begin, c.input_end - c.input_begin), ec);
  c.input_begin += used;
  return used;
}

std::string body_too_large_text(const Connection& c) {
  return "request body larger than " + std::to_string(c.options.body_limit) + " bytes";
}

// Whether the current request announces a body longer than the limit by its Content-Length.
bool announces_body_over_limit(const Connection& c) {
  boost::optional<std::uint64_t> length = c.parser->content_length();
  return length && *length > c.options.body_limit;
}

// Reads the rest of the current message; body bytes go to the parser's sink.
Status read_to_end(Connection& c) {
  c.parser->eager(true);
  while (!c.parser->is_done()) {
    if (c.input_begin < c.input_end) {
      error_code ec;
      std::size_t used = feed_parser(c, ec);
      if (ec == http::error::body_limit) {
        c.broken = true;
        return Error{body_too_large_text(c)};
      }
      if (ec && ec != http::error::need_more) {
        c.broken = true;
        return Error{ec.message()};
      }
      if (used > 0 && !ec) continue;
    }
    Result<std::size_t> received = receive_more(c, c.options.idle_timeout);
    if (!received) {
      c.broken = true;
      return Error{received.error()};
    }
    if (received.value() == 0) {
      c.broken = true;
      return Error{"connection closed before the whole body was received"};
    }
  }
  return Status::success();
}

enum class HeadResult { ready, ended, bad_request, unsupported_version, silent_close };

// A request line ending in a well-formed "HTTP/d.d" of a version other than 1.0 and 1.1.
bool names_other_version(std::string_view pending) {
  std::string_view line = pending.substr(0, pending.find("\r\n"));
  std::size_t space = line.rfind(' ');
  if (space == std::string_view::npos) return false;
  std::string_view version = line.substr(space + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && digit(version[5]) &&
         version[6] == '.' && digit(version[7]) && version != "HTTP/1.0" && version != "HTTP/1.1";
}

// Reads one request head. Until its first byte the connection is idle and gets the idle
// time-out in all; from its first byte the head gets the head time-out. A time-out ends the
// connection like the end of its stream.
HeadResult read_head(Connection& c) {
  Clock::time_point deadline = Clock::now() + c.options.idle_timeout;
  bool first_wait = true;
  bool started = false;
  for (;;) {
    if (!started) {
      // Empty lines before a request line are skipped.
      while (c.input_begin < c.input_end &&
             (c.input[c.input_begin] == '\r' || c.input[c.input_begin] == '\n')) {
        ++c.input_begin;
      }
      started = c.input_begin < c.input_end;
      if (started) deadline = Clock::now() + c.options.head_timeout;
    }
    if (started) {
      const char* data = c.input.data() + c.input_begin;
      error_code ec;
      std::size_t used = feed_parser(c, ec);
      // The parser lets bytes above 127 through in the target and in values; we do not.
      if (has_byte_above_127(data, used)) return HeadResult::silent_close;
      if (c.parser->is_header_done()) return HeadResult::ready;
      if (ec && ec != http::error::need_more) {
        std::string_view pending(c.input.data() + c.input_begin, c.input_end - c.input_begin);
        std::size_t end = pending.find("\r\n\r\n");
        std::string_view head = end == std::string_view::npos ? pending : pending.substr(0, end);
        if (has_byte_above_127(head.data(), head.size())) return HeadResult::silent_close;
        if (ec == http::error::bad_version && names_other_version(pending)) {
          return HeadResult::unsupported_version;
        }
        return HeadResult::bad_request;
      }
    }
    // The first wait for a head is the whole idle time, as the deadline was set just now;
    // any later wait is what is left until the deadline.
    std::chrono::milliseconds wait = c.options.idle_timeout;
    if (!first_wait || started) {
      wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (wait.count() <= 0) return HeadResult::ended;
    }
    first_wait = false;
    Result<std::size_t> received = receive_more(c, wait);
    if (!received || received.value() == 0) return HeadResult::ended;
  }
}

}  // namespace

// State shared by the server object, its accept thread and its connection threads.
struct HttpServerCore {
  std::uint16_t port = 0;
  std::mutex mutex;
  std::condition_variable requests_changed;
  std::condition_variable connections_changed;
  std::deque<HttpRequest> requests;
  std::deque<Socket> waiting_connections;
  std::vector<Connection*> live_connections;
  HttpServerOptions options;
  std::size_t idle_workers = 0;
  bool accepting = true;      // false once the accept loop has ended
  bool accept_ended = false;  // the accept loop is to end at its next turn
  bool stopping = false;
};

namespace {

void close_lingering(Connection& c) {
  // The client may still be sending; reading what it sent before closing keeps the reply from
  // being lost to a reset.
  shutdown_send(c.socket);
  // Without the receive time-out a silent client could hold the drain for ever: close at once.
  const bool can_drain = set_receive_timeout(c.socket, std::chrono::milliseconds(500)).ok();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char scratch[4096];
  std::size_t drained = 0;
  while (can_drain && drained < 256 * 1024 && std::chrono::steady_clock::now() < deadline) {
    Result<std::size_t> received = receive_some(c.socket, scratch, sizeof scratch);
    if (!received || received.value() == 0) break;
    drained += received.value();
  }
  c.socket.close();
}

void send_server_reply(Connection& c, int version_minor, std::uint16_t status,
                       std::string body = {}) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  ReplyFraming framing;
  framing.version_minor = version_minor;
  c.output.clear();
  append_reply(c.output, framing, reply, std::chrono::system_clock::now());
  // The connection closes right after this reply; a client that cannot take it has gone.
  (void)send_all(c.socket, c.output);
}

Result<std::string> read_body(Exchange& exchange) {
  std::lock_guard lock(exchange.mutex);
  if (exchange.answered) return Error{"the request has already been answered"};
  if (exchange.body_taken) return Error{"the request body has already been read"};
  exchange.body_taken = true;
  Connection& c = *exchange.connection;
  if (c.broken) return Error{"the connection is broken"};
  if (announces_body_over_limit(c)) {
    // Refused before any of it is read, and before a 100 Continue would ask for it.
    c.broken = true;
    return Error{body_too_large_text(c)};
  }
  if (c.expect_continue && !c.continue_sent) {
    c.continue_sent = true;
    (void)send_all(c.socket, kContinue);  // a failure shows in the read below
  }
  std::string body;
  c.parser->body_sink = &body;
  Status read = Status::success();
  try {
    read = read_to_end(c);
  } catch (const std::bad_alloc&) {
    c.broken = true;
    read = Error{"memory allocation failed"};
  }
  c.parser->body_sink = nullptr;
  if (!read) return Error{read.error()};
  return body;
}

void respond(Exchange& exchange, const HttpReply& reply) {
  std::lock_guard lock(exchange.mutex);
  if (exchange.answered) return;
  exchange.answered = true;
  Connection& c = *exchange.connection;
  c.output.clear();
  append_reply(c.output, c.framing, reply, std::chrono::system_clock::now());
  Status sent = send_all(c.socket, c.output);
  if (c.output.capacity() > kKeptOutputCapacity) std::string().swap(c.output);
  c.finish(sent ? Outcome::answered : Outcome::send_failed);
}

void set_reading_head(HttpServerCore& core, Connection& c, bool reading) {
  std::lock_guard lock(core.mutex);
  c.reading_head = reading;
}

// Chunked alone is the one transfer coding we read. A body under any other coding, also one
// applied before chunked, has no length we could find or bytes we could undo.
bool has_unreadable_body(const HttpRequest& request, const RequestParser& parser) {
  bool coded = false;
  std::size_t codings = 0;
  for (const HttpHeader& h : request.headers) {
    if (!equals_ignoring_case(h.name, "Transfer-Encoding")) continue;
    coded = true;
    std::string_view list = h.value;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view coding = trim_spaces_and_tabs(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (coding.empty()) continue;  // empty list elements are allowed and mean nothing
      if (!equals_ignoring_case(coding, "chunked")) return true;
      ++codings;
    }
  }
  return coded && (codings != 1 || !parser.chunked());
}

// Fills in what the reply needs; false when the request must be refused with 417.
bool prepare_exchange(Connection& c, const HttpRequest& request) {
  c.framing = ReplyFraming{};
  c.framing.version_minor = request.version_minor;
  c.framing.head_request = request.method == "HEAD";
  c.expect_continue = false;
  c.continue_sent = false;
  bool close_asked = false;
  bool keep_alive_asked = false;
  std::string te_values;
  bool expectation_failed = false;
  for (const HttpHeader& header : request.headers) {
    if (equals_ignoring_case(header.name, "Connection")) {
      close_asked = close_asked || contains_lowercased(header.value, "close");
      keep_alive_asked = keep_alive_asked || contains_lowercased(header.value, "keep-alive");
    } else if (equals_ignoring_case(header.name, "TE")) {
      if (!te_values.empty()) te_values += ',';
      te_values += header.value;
    } else if (equals_ignoring_case(header.name, "Expect")) {
      if (equals_ignoring_case(header.value, "100-continue")) {
        // An HTTP/1.0 client may not know interim replies; its expectation is ignored.
        c.expect_continue = request.version_minor == 1;
      } else {
        expectation_failed = true;
      }
    }
  }
  c.framing.wish = preferred_coding(te_values);
  c.keep_alive = request.version_minor == 1 ? !close_asked : keep_alive_asked;
  return !expectation_failed;
}

// How serving a connection ended: the thread closes the socket, or the last request took the
// connection with it and its reply closes it.
enum class ServingEnd { close, handed_over };

// Serves one connection until it ends.
ServingEnd serve_connection(HttpServerCore& core, const std::shared_ptr<Connection>& connection) {
  Connection& c = *connection;
  for (;;) {
    HttpRequest request;
    request.headers.reserve(16);
    c.parser.emplace(request);
    {
      std::lock_guard lock(core.mutex);
      if (core.stopping) return ServingEnd::close;
      c.reading_head = true;
    }
    HeadResult head = read_head(c);
    set_reading_head(core, c, false);
    if (head == HeadResult::ready) c.parser->body_limit(c.options.body_limit);
    switch (head) {
      case HeadResult::ready:
        break;
      case HeadResult::ended:
        return ServingEnd::close;
      case HeadResult::silent_close:
        close_lingering(c);
        return ServingEnd::close;
      case HeadResult::bad_request:
        send_server_reply(c, request.method.empty() ? 1 : request.version_minor, 400);
        close_lingering(c);
        return ServingEnd::close;
      case HeadResult::unsupported_version:
        send_server_reply(c, 1, 505, std::string(kVersionText));
        close_lingering(c);
        return ServingEnd::close;
    }
    if (has_unreadable_body(request, *c.parser)) {
      send_server_reply(c, request.version_minor, 400);
      close_lingering(c);
      return ServingEnd::close;
    }
    if (!prepare_exchange(c, request)) {
      send_server_reply(c, request.version_minor, 417);
      close_lingering(c);
      return ServingEnd::close;
    }

    auto exchange = std::make_shared<Exchange>(connection);
    request.read_body = [exchange] { return read_body(*exchange); };
    request.respond = [exchange](HttpReply reply) { respond(*exchange, reply); };
    c.outcome = Outcome::pending;
    const bool last_request = !c.keep_alive && c.parser->is_done();
    {
      std::lock_guard lock(core.mutex);
      if (core.stopping || !core.accepting) {
        exchange->answered = true;  // nobody will take it; no reply goes out
        return ServingEnd::close;
      }
      core.requests.push_back(std::move(request));
    }
    exchange.reset();
    core.requests_changed.notify_one();
    // The last request of the connection, with no body to read: nothing is left for this thread
    // to do, so it takes the next connection at once, and the reply closes this one when the
    // request is done with it.
    if (last_request) return ServingEnd::handed_over;

    Outcome outcome;
    {
      std::unique_lock lock(c.mutex);
      c.changed.wait(lock, [&] { return c.outcome != Outcome::pending; });
      outcome = c.outcome;
    }
    if (outcome != Outcome::answered) return ServingEnd::close;
    if (c.broken) {
      // The body could not be read (too long, malformed, cut off); the reply is out.
      close_lingering(c);
      return ServingEnd::close;
    }
    if (!c.parser->is_done()) {
      // A client that waits for 100 Continue may or may not send the body it was not asked
      // for, so the connection ends; a body over the limit is not skipped either; any other
      // unread body is skipped.
      if ((c.expect_continue && !c.continue_sent) || announces_body_over_limit(c) ||
          !read_to_end(c)) {
        close_lingering(c);
        return ServingEnd::close;
      }
    }
    if (!c.keep_alive) return ServingEnd::close;
  }
}

void forget_connection(HttpServerCore& core, Connection* c) {
  std::lock_guard lock(core.mutex);
  auto& live = core.live_connections;
  live.erase(std::find(live.begin(), live.end(), c));
}

// Waits for a connection and serves it, again and again. Four threads always wait; a thread
// beyond them that has waited spare_thread_linger without a connection ends, so that a burst
// of connections does not start and end a thread for each. A thread counts as idle from its
// start (start_worker counts it) and again after each connection.
void worker_main(const std::shared_ptr<HttpServerCore>& core) {
  std::unique_lock lock(core->mutex);
  for (;;) {
    while (!core->stopping && core->waiting_connections.empty()) {
      const bool waited_out =
          core->connections_changed.wait_for(lock, core->options.spare_thread_linger) ==
          std::cv_status::timeout;
      if (waited_out && !core->stopping && core->waiting_connections.empty() &&
          core->idle_workers > kInitialWorkers) {
        --core->idle_workers;
        return;
      }
    }
    --core->idle_workers;
    if (core->stopping) return;
    auto connection =
        std::make_shared<Connection>(std::move(core->waiting_connections.front()), core->options);
    core->waiting_connections.pop_front();
    core->live_connections.push_back(connection.get());
    lock.unlock();
    const ServingEnd end = serve_connection(*core, connection);
    forget_connection(*core, connection.get());
    if (end == ServingEnd::close) connection->socket.close();
    connection.reset();
    lock.lock();
    ++core->idle_workers;
  }
}

// Starts one more connection thread, idle until it takes a connection; false, with the
// system's text, when none can start.
bool start_worker(const std::shared_ptr<HttpServerCore>& core, std::string& error) {
  {
    std::lock_guard lock(core->mutex);
    ++core->idle_workers;
  }
  if (core->options.start_thread([core] { worker_main(core); }, error, kConnectionThreadStack)) {
    return true;
  }
  std::lock_guard lock(core->mutex);
  --core->idle_workers;
  return false;
}

void accept_main(std::shared_ptr<HttpServerCore> core, Socket listener) {
  for (;;) {
    Result<Socket> accepted = accept_connection(listener);
    if (!accepted) break;
    Socket socket = std::move(accepted).value();
    // A reply that cannot be sent in time is dropped with its connection.
    if (!set_send_timeout(socket, core->options.send_timeout)) continue;
    bool more_workers;
    {
      std::lock_guard lock(core->mutex);
      if (core->stopping || core->accept_ended) break;
      core->waiting_connections.push_back(std::move(socket));
      more_workers = core->waiting_connections.size() > core->idle_workers;
    }
    core->connections_changed.notify_one();
    std::string error;
    if (more_workers && !start_worker(core, error)) {
      // No thread for the newest connection: it is closed rather than left waiting for a
      // busy thread, which a slow client may hold for a long time.
      Socket unserved;
      {
        std::lock_guard lock(core->mutex);
        if (core->waiting_connections.size() > core->idle_workers) {
          unserved = std::move(core->waiting_connections.back());
          core->waiting_connections.pop_back();
        }
      }
    }
  }
  listener.close();
  {
    std::lock_guard lock(core->mutex);
    core->accepting = false;
  }
  core->requests_changed.notify_all();
}

// Connects to the server's own address until the accept loop has ended: a waiting accept
// returns for the connection and then sees that it is to end.
void wake_accept_until_ended(HttpServerCore& core) {
  for (;;) {
    {
      std::unique_lock lock(core.mutex);
      if (!core.accepting) return;
    }
    Result<Socket> wake = connect_loopback(core.port, std::chrono::milliseconds(1000));
    if (wake) shutdown_both(wake.value());
    std::unique_lock lock(core.mutex);
    core.requests_changed.wait_for(lock, std::chrono::milliseconds(200),
                                   [&] { return !core.accepting; });
    if (!core.accepting) return;
  }
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<HttpServerCore> core, std::thread accept_thread)
    : core_(std::move(core)), accept_thread_(std::move(accept_thread)) {}

HttpServer::~HttpServer() {
  HttpServerCore* core = core_.get();
  std::deque<HttpRequest> unanswered;
  std::deque<Socket> unserved;
  {
    std::lock_guard lock(core->mutex);
    core->stopping = true;
    for (Connection* c : core->live_connections) {
      if (c->reading_head) shutdown_both(c->socket);
    }
    unanswered.swap(core->requests);
    unserved.swap(core->waiting_connections);
  }
  core->connections_changed.notify_all();
  core->requests_changed.notify_all();
  if (accept_thread_.joinable()) {
    wake_accept_until_ended(*core);
    accept_thread_.join();
  }
  // Requests queued but never taken go away here; their connections close.
}

Result<std::unique_ptr<HttpServer>> start_http_server(Socket listener, HttpServerOptions options) {
  Result<std::uint16_t> port = local_port(listener);
  if (!port) return Error{port.error()};
  auto core = std::make_shared<HttpServerCore>();
  core->port = port.value();
  core->options = options;
  auto fail = [&core](std::string error) -> Result<std::unique_ptr<HttpServer>> {
    {
      std::lock_guard lock(core->mutex);
      core->stopping = true;
    }
    core->connections_changed.notify_all();
    return Error{"failed to spawn thread: " + error};
  };
  std::string error;
  for (std::size_t i = 0; i < kInitialWorkers; ++i) {
    if (!start_worker(core, error)) return fail(error);
  }
  try {
    std::thread accept_thread(accept_main, core, std::move(listener));
    return std::make_unique<HttpServer>(core, std::move(accept_thread));
  } catch (const std::system_error& thrown) {
    return fail(thrown.what());
  }
}

std::optional<HttpRequest> next_request(HttpServer& server) {
  // Holds the shared state, so a stop from another thread ends this wait safely.
  std::shared_ptr<HttpServerCore> shared = server.core();
  HttpServerCore& core = *shared;
  std::unique_lock lock(core.mutex);
  core.requests_changed.wait(
      lock, [&] { return !core.requests.empty() || !core.accepting || core.stopping; });
  if (core.requests.empty()) return std::nullopt;
  HttpRequest request = std::move(core.requests.front());
  core.requests.pop_front();
  return request;
}

void end_accepting(HttpServer& server) {
  HttpServerCore& core = *server.core();
  {
    std::lock_guard lock(core.mutex);
    core.accept_ended = true;
  }
  wake_accept_until_ended(core);
}

void stop_http_server(std::unique_ptr<HttpServer> server) {
  server.reset();
}

}  // namespace pardex
