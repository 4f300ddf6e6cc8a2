// A small HTTP/1.1 load client for the agent's benchmarks: sends exactly N requests, or as many
// as fit in a given time, over C connections (kept alive, or a fresh connection for every
// request), checks each reply's status, and prints the throughput and the latency spread as one
// line of key=value pairs. Exact request counts are what wrk cannot give, and the memory
// benchmark needs them. With fresh connections the client itself closes each connection after
// its one reply, whatever the server's reply says, so every request pays for its own connect
// and accept with any server; its latency runs from connect() to the reply's last byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Command-line settings; any option not given keeps the default shown here.
struct Options {
  std::string host = "127.0.0.1";
  int port = 9100;
  std::string method = "GET";
  std::string path = "/health";
  std::string body;
  std::string content_type = "application/json";
  // The total across all workers, split among them in main; unused for counting when
  // duration_seconds is set.
  long requests = 1;
  std::optional<double> duration_seconds;  // when set, send requests until then instead
  int connections = 1;
  bool fresh_connections = false;  // one connection per request instead of keep-alive
  int expect_status = 200;
};

struct Reply {
  int status = 0;
  std::string body;
};

// Each worker thread writes only its own tally, and main reads the tallies only after every thread
// has joined, so no locking is needed.
struct WorkerTally {
  std::vector<double> latencies_ms;
  long failures = 0;          // connection or protocol failures
  long wrong_status = 0;      // replies whose status was not the expected one
  std::string first_problem;  // what went wrong first, for the error line
};

// Exits with status 2, which is kept apart from the 1 that main returns when requests fail.
[[noreturn]] void usage_error(const std::string& text) {
  std::fprintf(stderr,
               "http_load: %s\n"
               "usage: http_load [--host H] [--port P] [--method M] [--path P]\n"
               "                 [--body-file F] [--content-type T] [--requests N]\n"
               "                 [--duration SECONDS] [--connections C] [--fresh-connections]\n"
               "                 [--expect-status S]\n",
               text.c_str());
  std::exit(2);
}

// Only a whole, non-negative decimal is accepted: "12x" leaves end short of the text, "-1" fails
// the value < 0 test, and an empty text fails from_chars; any rejection ends the program.
long parse_number(std::string_view text, const char* what) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
    usage_error(std::string("bad number for ") + what + ": " + std::string(text));
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read that value as an
    // option; an option at the very end is a usage error.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage_error(std::string("missing value after ") + std::string(arg));
      return argv[++i];
    };
    if (arg == "--host") {
      options.host = value();
    } else if (arg == "--port") {
      options.port = static_cast<int>(parse_number(value(), "--port"));
    } else if (arg == "--method") {
      options.method = value();
    } else if (arg == "--path") {
      options.path = value();
    } else if (arg == "--body-file") {
      std::string name(value());
      std::ifstream file(name, std::ios::binary);
      if (!file) usage_error("cannot read " + name);
      options.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else if (arg == "--content-type") {
      options.content_type = value();
    } else if (arg == "--requests") {
      options.requests = parse_number(value(), "--requests");
    } else if (arg == "--duration") {
      // Durations are whole seconds, and 0 is refused because a deadline equal to the start would
      // send no request at all.
      long seconds = parse_number(value(), "--duration");
      if (seconds < 1) usage_error("--duration must be at least 1");
      options.duration_seconds = static_cast<double>(seconds);
    } else if (arg == "--connections") {
      options.connections = static_cast<int>(parse_number(value(), "--connections"));
    } else if (arg == "--fresh-connections") {
      options.fresh_connections = true;
    } else if (arg == "--expect-status") {
      options.expect_status = static_cast<int>(parse_number(value(), "--expect-status"));
    } else {
      usage_error("unknown option " + std::string(arg));
    }
  }
  if (options.connections < 1) usage_error("--connections must be at least 1");
  return options;
}

std::string build_request(const Options& options) {
  std::string request = options.method + " " + options.path + " HTTP/1.1\r\n";
  request += "Host: " + options.host + ":" + std::to_string(options.port) + "\r\n";
  // Tells the server that no second request follows, so it ends the connection at once
  // instead of waiting for one.
  if (options.fresh_connections) request += "Connection: close\r\n";
  // A POST gets content headers even with an empty body (Content-Length: 0), and any other method
  // gets them once a body is given.
  if (options.method == "POST" || !options.body.empty()) {
    request += "Content-Type: " + options.content_type + "\r\n";
    request += "Content-Length: " + std::to_string(options.body.size()) + "\r\n";
  }
  request += "\r\n";
  request += options.body;
  return request;
}

// Returns -1 when socket creation, address parsing or connect fails, closing the descriptor first;
// inet_pton with AF_INET takes only a dotted IPv4 address, so the host is never looked up by name.
int connect_to(const Options& options) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Disabling Nagle's algorithm sends each small request at once; a failure here is ignored.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Loops over partial sends, retries after EINTR, and treats a 0 return like an error; MSG_NOSIGNAL
// turns a closed peer into a failed send instead of SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Header names are compared without regard to ASCII case; the casts to unsigned char keep
// std::tolower away from negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads one reply with a Content-Length body. `pending` carries bytes read past the previous
// reply on a kept-alive connection.
std::optional<Reply> read_reply(int fd, std::string& pending, std::string& problem) {
  std::size_t header_end;
  char buffer[16384];
  // pending may already hold a whole header left over from the previous reply, in which case no
  // recv happens at all.
  while ((header_end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      problem = got == 0 ? "connection closed before a reply" : std::strerror(errno);
      return std::nullopt;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  std::string_view head(pending.data(), header_end);
  Reply reply;
  // "HTTP/1.1 200" is exactly 12 characters, so the status digits sit at offsets 9 to 11; a
  // non-numeric status leaves reply.status at 0.
  if (head.size() < 12 || !head.starts_with("HTTP/1.")) {
    problem = "not an HTTP reply";
    return std::nullopt;
  }
  std::from_chars(head.data() + 9, head.data() + 12, reply.status);

  std::optional<std::size_t> length;
  // Starts at the end of the status line; each turn skips "\r\n" and takes the text up to the next
  // one. head stops before the final "\r\n\r\n", so the last header has no "\r\n" after it:
  // line_end is npos, substr takes the rest, and line_start becomes npos, ending the loop.
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string_view::npos && line_start < head.size()) {
    line_start += 2;
    std::size_t line_end = head.find("\r\n", line_start);
    std::string_view line = head.substr(line_start, line_end - line_start);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (iequals(name, "Content-Length")) {
        std::size_t parsed = 0;
        // A value that does not parse leaves parsed at 0, so the body is read as empty; when the
        // header repeats, the last one wins.
        std::from_chars(value.data(), value.data() + value.size(), parsed);
        length = parsed;
      } else if (iequals(name, "Transfer-Encoding")) {
        problem = "chunked replies are not handled";
        return std::nullopt;
      }
    }
    line_start = line_end;
  }
  if (!length) {
    problem = "reply without Content-Length";
    return std::nullopt;
  }
  // Header, the four bytes of the blank line, then the body: a header ending at 60 with
  // Content-Length 5 gives total 69.
  std::size_t total = header_end + 4 + *length;
  while (pending.size() < total) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      problem = "connection closed inside a reply body";
      return std::nullopt;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  reply.body = pending.substr(header_end + 4, *length);
  // Bytes past this reply stay in pending for the next read_reply on the same kept-alive
  // connection.
  pending.erase(0, total);
  return reply;
}

// Sends `count` requests, or, with a deadline, requests until the deadline has passed.
void run_worker(const Options& options, const std::string& request, long count,
                std::optional<Clock::time_point> deadline, WorkerTally& tally) {
  // Only the count mode knows how many latencies will be recorded.
  if (!deadline) tally.latencies_ms.reserve(static_cast<std::size_t>(count));
  int fd = -1;
  std::string pending;
  auto note = [&](const std::string& text) {
    ++tally.failures;
    if (tally.first_problem.empty()) tally.first_problem = text;
  };
  // With a deadline the count is ignored and i only counts turns; a request started just before
  // the deadline still runs to its end.
  for (long i = 0; deadline ? Clock::now() < *deadline : i < count; ++i) {
    // The clock starts before any connect, so with fresh connections the latency includes the
    // connect.
    Clock::time_point start = Clock::now();
    if (fd < 0) {
      fd = connect_to(options);
      pending.clear();
      // A failed connect counts as a failure and uses up one turn; the next turn tries to connect
      // again.
      if (fd < 0) {
        note(std::string("connect: ") + std::strerror(errno));
        continue;
      }
    }
    std::string problem;
    std::optional<Reply> reply;
    if (send_all(fd, request)) {
      reply = read_reply(fd, pending, problem);
    } else {
      problem = std::string("send: ") + std::strerror(errno);
    }
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // After a failure the connection and its pending bytes are dropped, since the position in the
    // stream is unknown; failed requests record no latency.
    if (!reply) {
      note(problem);
      close(fd);
      fd = -1;
      continue;
    }
    // A reply with an unexpected status still counts as a completed request and keeps its latency.
    tally.latencies_ms.push_back(elapsed);
    if (reply->status != options.expect_status) {
      ++tally.wrong_status;
      if (tally.first_problem.empty()) {
        tally.first_problem = "status " + std::to_string(reply->status) + ": " + reply->body;
      }
    }
    // Closing here, whatever the server's reply said, makes the next turn pay for a new connect.
    if (options.fresh_connections) {
      close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
}

// Truncates fraction × (n − 1) to an index: with 200 sorted latencies, 0.99 gives 197.01, so
// sorted[197]; with one latency both percentiles are that value.
double percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  std::string request = build_request(options);

  // Every tally exists before any thread starts, so the references handed to the workers stay
  // valid.
  std::vector<WorkerTally> tallies(static_cast<std::size_t>(options.connections));
  std::vector<std::thread> workers;
  Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (options.duration_seconds) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(*options.duration_seconds));
  }
  for (int i = 0; i < options.connections; ++i) {
    // The first requests % connections workers get one extra request: 10 requests over 3
    // connections gives 4, 3 and 3.
    long share =
        options.requests / options.connections + (i < options.requests % options.connections);
    // std::thread copies its arguments, so cref and ref are needed for the workers to share
    // options and request and to write into their own tally.
    workers.emplace_back(run_worker, std::cref(options), std::cref(request), share, deadline,
                         std::ref(tallies[static_cast<std::size_t>(i)]));
  }
  for (std::thread& worker : workers) worker.join();
  // Wall time runs from before the first thread starts until the last one has joined.
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> latencies;
  long failures = 0;
  long wrong_status = 0;
  std::string first_problem;
  for (const WorkerTally& tally : tallies) {
    // Only completed replies leave a latency, so the reported request count excludes failures.
    latencies.insert(latencies.end(), tally.latencies_ms.begin(), tally.latencies_ms.end());
    failures += tally.failures;
    wrong_status += tally.wrong_status;
    // The first problem comes from the lowest-numbered worker that had one, not from the earliest
    // in time.
    if (first_problem.empty()) first_problem = tally.first_problem;
  }
  std::sort(latencies.begin(), latencies.end());

  // rps divides the completed replies by the whole wall time.
  std::printf(
      "requests=%zu seconds=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f failures=%ld "
      "wrong_status=%ld\n",
      latencies.size(), seconds, static_cast<double>(latencies.size()) / seconds,
      percentile(latencies, 0.50), percentile(latencies, 0.99),
      latencies.empty() ? 0.0 : latencies.back(), failures, wrong_status);
  if (!first_problem.empty())
    std::fprintf(stderr, "http_load: first problem: %s\n", first_problem.c_str());
  // Any failure or unexpected status makes the exit status 1.
  return failures == 0 && wrong_status == 0 ? 0 : 1;
}
