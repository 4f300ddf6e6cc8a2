// The server loop over real loopback sockets: notices after every attempt, the probe of
// whoever holds the port, serving with its replies on the wire, the holder leaving, a rebind
// after an accept failure, and what clients that push the limits meet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/server_loop.h"
#include "loopback.h"
#include "platform_facts.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace pardex {
namespace {

using namespace std::chrono_literals;
using testing::free_port;
using testing::raw_exchange;
using testing::raw_exchange_by_length;
using testing::reply_body;
using testing::reply_head;
using testing::TempDir;

class NoPrinters : public PrinterBackend {
 public:
  std::vector<PrinterEntry> list_printers() const override { return {}; }
  Status print_raw(std::string_view, const std::optional<std::string>&) const override {
    return Error{"no printer in this test"};
  }
};

class NoticeLog {
 public:
  void add(AgentNotice notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(notice);
    changed_.notify_all();
  }
  // The notice with this index (0 = the first), waiting for it up to the time-out.
  std::optional<AgentNotice> wait(std::size_t index, std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return notices_.size() > index; })) {
      return std::nullopt;
    }
    return notices_[index];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return notices_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentNotice> notices_;
};

// The real loop on a port of the test's choosing, with a short pause; stopped at the end.
class RunningLoop {
 public:
  explicit RunningLoop(
      std::uint16_t port, std::optional<std::string> settings = std::nullopt,
      decltype(AgentLoopOptions::start_request_thread) start_thread = start_detached_thread) {
    if (settings) dir_.write(kSettingsFileName, *settings);
    AgentLoopOptions options;
    options.start_request_thread = start_thread;
    options.port = port;
    options.pause = 200ms;
    options.backend = std::make_unique<NoPrinters>();
    options.on_listening = [this](Socket::Native native) { listener_ = native; };
    thread_ = std::thread([this, options = std::move(options)]() mutable {
      run_agent_loop(
          dir_.path(), [this](AgentNotice n) { log_.add(n); }, std::move(options), &stop_);
    });
  }
  ~RunningLoop() {
    stop_.request();
    thread_.join();
  }

  NoticeLog& log() { return log_; }
  Socket::Native listener() const { return listener_; }

 private:
  TempDir dir_;
  NoticeLog log_;
  std::atomic<Socket::Native> listener_{Socket::kInvalid};
  LoopStop stop_;
  std::thread thread_;
};

// Reads a request head, at most until the peer ends its side or 2 s pass without data.
void read_request_head(Socket& connection) {
  (void)set_receive_timeout(connection, 2000ms);
  std::string request;
  char buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos) {
    Result<std::size_t> got = receive_some(connection, buffer, sizeof buffer);
    if (!got || got.value() == 0) return;
    request.append(buffer, got.value());
  }
}

enum class HolderMode {
  NotAccepting,    // listens, never accepts
  Silent,          // accepts, never answers
  QuotedKey,       // answers with "versiya" in double quotes
  QuotedKeySplit,  // the same, the key split over two sends
  UnquotedKey,     // the word versiya without the quotes
  OtherJson,       // a JSON answer without the key
  InvalidUtf8,     // the quoted key next to bytes that are not UTF-8
};

// Another program holding the port.
class PortHolder {
 public:
  PortHolder(std::uint16_t port, HolderMode mode) : port_(port), mode_(mode) {
    Result<Socket> listener = listen_loopback(port, 16);
    if (!listener) throw std::runtime_error("cannot hold the port: " + listener.error());
    listener_ = std::move(listener).value();
    if (mode != HolderMode::NotAccepting) thread_ = std::thread([this] { accept_loop(); });
  }
  ~PortHolder() {
    stopping_ = true;
    if (thread_.joinable()) {
      Result<Socket> wake = connect_loopback(port_, 1000ms);
      thread_.join();
    }
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      Result<Socket> accepted = accept_connection(listener_);
      if (!accepted || stopping_) return;
      Socket connection = std::move(accepted).value();
      if (mode_ == HolderMode::Silent) {
        open_.push_back(std::move(connection));
        continue;
      }
      read_request_head(connection);
      answer(connection);
    }
  }

  void answer(Socket& connection) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
    switch (mode_) {
      case HolderMode::QuotedKey:
        (void)send_all(connection, head + "{\"status\": \"ok\", \"versiya\": \"0.9\"}");
        break;
      case HolderMode::QuotedKeySplit:
        (void)send_all(connection, head + "{\"vers");
        std::this_thread::sleep_for(100ms);
        (void)send_all(connection, "iya\": \"0.9\"}");
        break;
      case HolderMode::UnquotedKey:
        (void)send_all(connection, head + "versiya: 0.9");
        break;
      case HolderMode::OtherJson:
        (void)send_all(connection, head + "{\"status\": \"ok\"}");
        break;
      case HolderMode::InvalidUtf8:
        (void)send_all(connection, head + "{\"versiya\": \"\xFF\xFE\"}");
        break;
      default:
        break;
    }
    shutdown_both(connection);
  }

  std::uint16_t port_;
  HolderMode mode_;
  Socket listener_;
  std::atomic<bool> stopping_{false};
  std::vector<Socket> open_;
  std::thread thread_;
};

struct HolderCase {
  const char* what;
  HolderMode mode;
  AgentNotice expected;
  bool waits_for_receive_timeout;
};

TEST(ServerLoop, PortHeldByAnotherProgramIsProbedAfterEveryAttempt) {
  const HolderCase cases[] = {
      {"older agent", HolderMode::QuotedKey, AgentNotice::OldAgentRunning, false},
      {"older agent, key split", HolderMode::QuotedKeySplit, AgentNotice::OldAgentRunning, false},
      {"word without quotes", HolderMode::UnquotedKey, AgentNotice::PortBusy, false},
      {"JSON without the key", HolderMode::OtherJson, AgentNotice::PortBusy, false},
      {"not UTF-8", HolderMode::InvalidUtf8, AgentNotice::PortBusy, false},
      {"accepts, never answers", HolderMode::Silent, AgentNotice::PortBusy, true},
      {"never accepts", HolderMode::NotAccepting, AgentNotice::PortBusy, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint16_t port = free_port();
    PortHolder holder(port, c.mode);
    const auto start = std::chrono::steady_clock::now();
    RunningLoop loop(port);
    EXPECT_EQ(loop.log().wait(0), c.expected);
    if (c.waits_for_receive_timeout) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    }
    // The same value again after the next attempt: the loop keeps no last value.
    EXPECT_EQ(loop.log().wait(1), c.expected);
  }
}

TEST(ProbeOldAgent, NobodyListeningIsPortBusy) {
  EXPECT_EQ(probe_old_agent(free_port()), AgentNotice::PortBusy);
}

bool header_order(const std::string& head, const std::vector<std::string>& names) {
  std::size_t at = 0;
  for (const auto& name : names) {
    const std::size_t found = head.find("\r\n" + name + ":", at);
    if (found == std::string::npos) return false;
    at = found + 1;
  }
  return true;
}

TEST(ServerLoop, FreePortIsServedWithTheAgentsReplies) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port, "{\"origins\": [\"https://Shop.Example\"]}");
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);

  const std::string not_here = "{\"detail\": \"yo\\u2018q\"}";
  {
    const std::string reply = raw_exchange(
        port, "GET /health?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << reply;
    EXPECT_TRUE(header_order(reply, {"Server", "Date", "Vary", "Content-Type", "Content-Length"}))
        << reply;
    EXPECT_EQ(reply_head(reply).find("Access-Control"), std::string::npos) << reply;
    EXPECT_EQ(reply_body(reply), not_here);
  }
  {
    const std::string reply =
        raw_exchange(port, "HEAD /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 501 Not Implemented\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(not_here.size()) + "\r\n"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply_body(reply), "");
  }
  {
    const std::string reply =
        raw_exchange(port,
                     "OPTIONS /print HTTP/1.1\r\nHost: a\r\nOrigin: https://evil.example\r\n"
                     "Access-Control-Request-Private-Network: true\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << reply;
    EXPECT_EQ(reply_head(reply).find("Access-Control"), std::string::npos) << reply;
    EXPECT_EQ(reply_body(reply), "{\"detail\": \"Bu manzildan ruxsat yo\\u2018q\"}");
  }
  {
    const std::string reply =
        raw_exchange(port,
                     "OPTIONS /print HTTP/1.0\r\nHost: a\r\nOrigin: HTTPS://SHOP.EXAMPLE\r\n"
                     "Access-Control-Request-Private-Network: true\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_TRUE(header_order(
        reply, {"Server", "Date", "Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
                "Access-Control-Allow-Private-Network", "Vary", "Content-Type", "Content-Length"}))
        << reply;
    EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Origin: HTTPS://SHOP.EXAMPLE\r\n"),
              std::string::npos);
    EXPECT_EQ(reply_body(reply), "{}");
  }
  EXPECT_EQ(loop.log().count(), 1u);  // serving gives no further notice
}

TEST(ServerLoop, HolderLeavingLetsTheNextAttemptOwnThePort) {
  const std::uint16_t port = free_port();
  auto holder = std::make_unique<PortHolder>(port, HolderMode::NotAccepting);
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::PortBusy);
  holder.reset();
  std::size_t next = 1;
  std::optional<AgentNotice> notice;
  while ((notice = loop.log().wait(next)) == AgentNotice::PortBusy) ++next;
  EXPECT_EQ(notice, AgentNotice::None);
  const std::string reply = raw_exchange(port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u) << reply;
}

TEST(ServerLoop, AcceptFailureEndsServingAndTheNextAttemptBindsAgain) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(raw_exchange_by_length(port, request).rfind("HTTP/1.1 404", 0), 0u);

  interrupt_listener(loop.listener());
  EXPECT_EQ(loop.log().wait(1), AgentNotice::None);
  const std::string reply = raw_exchange_by_length(port, request);
  EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << reply;
  EXPECT_EQ(reply_body(reply), "{\"detail\": \"yo\\u2018q\"}");
}

// The cashier closes an older agent that answered a few probes and always closed its side of
// each connection first. The next attempt must own the port: the probes may leave nothing on
// the port that keeps a new listener out.
TEST(ServerLoop, OlderAgentClosingLetsTheNextAttemptOwnThePort) {
  constexpr std::size_t kProbesAnswered = 3;
  const std::uint16_t port = free_port();
  Socket listener = testing::listen_without_address_reuse(port);
  std::thread older_agent([&listener] {
    for (std::size_t answered = 1; answered <= kProbesAnswered; ++answered) {
      Result<Socket> accepted = accept_connection(listener);
      if (!accepted) return;
      Socket connection = std::move(accepted).value();
      read_request_head(connection);
      (void)send_all(connection,
                     "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
                     "{\"status\": \"ok\", \"versiya\": \"0.9\"}");
      // Closed before the last answer ends, so the next attempt finds the listener gone.
      if (answered == kProbesAnswered) listener.close();
      connection.close();
    }
  });
  RunningLoop loop(port);
  for (std::size_t attempt = 0; attempt < kProbesAnswered; ++attempt) {
    EXPECT_EQ(loop.log().wait(attempt), AgentNotice::OldAgentRunning) << "attempt " << attempt;
  }
  older_agent.join();
  ASSERT_EQ(loop.log().wait(kProbesAnswered), AgentNotice::None);
  const std::string reply =
      raw_exchange_by_length(port, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << reply;
}

// A thread starter that can be switched to refuse every start, as an exhausted system would.
std::atomic<bool> refuse_thread_starts{false};
std::atomic<int> refused_starts{0};

bool start_or_refuse(std::function<void()> body, std::string& error, std::size_t stack_bytes) {
  if (refuse_thread_starts) {
    ++refused_starts;
    error = "Resource temporarily unavailable (os error 11)";
    return false;
  }
  return start_detached_thread(std::move(body), error, stack_bytes);
}

TEST(ServerLoop, RequestWithoutAThreadIsClosedUnansweredAndServingGoesOn) {
  refused_starts = 0;
  const std::uint16_t port = free_port();
  RunningLoop loop(port, std::nullopt, start_or_refuse);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(raw_exchange_by_length(port, request).rfind("HTTP/1.1 404", 0), 0u);

  // The agent thread does not answer it itself: the connection closes without a reply (a
  // keep-alive reply would leave it open, and the read would wait for its time-out).
  refuse_thread_starts = true;
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = raw_exchange(port, request);
  refuse_thread_starts = false;
  EXPECT_EQ(reply, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(refused_starts, 1);
  // Serving goes on with threads again.
  EXPECT_EQ(raw_exchange_by_length(port, request).rfind("HTTP/1.1 404", 0), 0u);
}

TEST(ServerLoop, StartRemovesUnansweredQueueFilesBeforeTheFirstAttempt) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "chek_navbat");
  const std::filesystem::path unanswered = dir.path() / "chek_navbat" / "1765300123456-0a1b2c.tmp";
  const std::filesystem::path queued = dir.path() / "chek_navbat" / "1765300123456-0a1b2d.bin";
  testing::write_file(unanswered, "half a receipt");
  testing::write_file(queued, "a queued receipt");

  AgentLoopOptions options;
  options.port = free_port();
  options.pause = 200ms;
  options.backend = std::make_unique<NoPrinters>();
  NoticeLog log;
  LoopStop stop;
  std::atomic<bool> unanswered_at_first_notice{true};
  std::atomic<bool> queued_at_first_notice{false};
  std::thread loop([&] {
    run_agent_loop(
        dir.path(),
        [&](AgentNotice notice) {
          if (log.count() == 0) {
            unanswered_at_first_notice = std::filesystem::exists(unanswered);
            queued_at_first_notice = std::filesystem::exists(queued);
          }
          log.add(notice);
        },
        std::move(options), &stop);
  });
  EXPECT_EQ(log.wait(0), AgentNotice::None);
  stop.request();
  loop.join();
  EXPECT_FALSE(unanswered_at_first_notice);
  EXPECT_TRUE(queued_at_first_notice);
}

struct HostCase {
  std::string headers;  // the Host and Origin lines of a GET /offline, if any
  bool served;
};

TEST(ServerLoop, WithoutAnOriginOnlyTheAgentsOwnHostNamesAreServed) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  const std::vector<HostCase> cases = {
      {"", true},
      {"Host: 127.0.0.1\r\n", true},
      {"Host: 127.0.0.1:9100\r\n", true},
      {"Host: localhost\r\n", true},
      {"Host: LocalHost:9100\r\n", true},
      {"Host: evil.example:9100\r\n", false},
      {"Host: evil.example\r\n", false},
      {"Host: \r\n", false},
      {"Host: 127.0.0.1:9101\r\n", false},
      {"Host: localhost:\r\n", false},
      {"Host: :9100\r\n", false},
      {"Host: 127.0.0.2\r\n", false},
      {"Host: 127.0.0.1.evil.example\r\n", false},
      {"Host: localhost.evil.example:9100\r\n", false},
      {"Host: evil.example\r\nHost: 127.0.0.1\r\n", false},
      // With an Origin, the origin rules decide alone.
      {"Host: evil.example:9100\r\nOrigin: http://localhost:3000\r\n", true},
      {"Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n", false},
  };
  for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
    for (const HostCase& c : cases) {
      SCOPED_TRACE(std::string(version) + " " + c.headers);
      const std::string reply = raw_exchange(port, std::string("GET /offline ") + version + "\r\n" +
                                                       c.headers + "Connection: close\r\n\r\n");
      if (c.served) {
        EXPECT_EQ(reply.rfind(std::string(version) + " 200 OK\r\n", 0), 0u) << reply;
        EXPECT_EQ(reply_body(reply), "{\"receipts\": []}");
      } else {
        EXPECT_EQ(reply.rfind(std::string(version) + " 403 Forbidden\r\n", 0), 0u) << reply;
        EXPECT_EQ(reply_head(reply).find("Access-Control"), std::string::npos) << reply;
        EXPECT_EQ(reply_body(reply), "{\"detail\": \"Bu manzildan ruxsat yo\\u2018q\"}");
      }
    }
  }
}

TEST(ServerLoop, BodiesOverTheLimitGetTheRoutesUnreadableBodyReplyAtOnce) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"POST /offline/keep HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2147483648\r\n\r\n"
       "{\"id\"",
       "{\"detail\": \"request body larger than 67108864 bytes\"}"},
      {"POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "ffffffff\r\n{\"escpos_base64\"",
       "{\"detail\": \"escpos_base64 kerak\"}"},
  };
  for (const auto& [request, detail] : cases) {
    SCOPED_TRACE(request);
    // The rest of the body never comes: the reply must not wait for it, and the connection
    // closes after it.
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = raw_exchange(port, request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
    EXPECT_EQ(reply_body(reply), detail);
  }
}

TEST(ServerLoop, ConnectionsBeyondTheSoftDescriptorLimitAreServed) {
  const std::optional<testing::DescriptorLimit> original = testing::descriptor_limit();
  if (!original) GTEST_SKIP() << "no soft limit on open descriptors here";
  if (original->hard < 2048) GTEST_SKIP() << "the hard descriptor limit is too low";
  // A soft limit as low as many systems start programs with, relative to the connections.
  ASSERT_TRUE(testing::set_soft_descriptor_limit(256));
  {
    const std::uint16_t port = free_port();
    RunningLoop loop(port);
    ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
    // Each connection takes a descriptor on both ends, all in this process.
    std::vector<Socket> clients;
    for (int i = 0; i < 300; ++i) {
      Result<Socket> connected = connect_loopback(port, 2000ms);
      ASSERT_TRUE(connected.ok()) << i << ": " << connected.error();
      (void)set_receive_timeout(connected.value(), 5000ms);
      clients.push_back(std::move(connected).value());
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ASSERT_TRUE(send_all(clients[i], "GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n").ok()) << i;
      char head[12];
      std::size_t got = 0;
      while (got < sizeof head) {
        Result<std::size_t> received = receive_some(clients[i], head + got, sizeof head - got);
        if (!received || received.value() == 0) break;
        got += received.value();
      }
      ASSERT_EQ(std::string(head, got), "HTTP/1.1 404") << i;
    }
    EXPECT_EQ(loop.log().count(), 1u);  // serving never ended
  }
  (void)testing::set_soft_descriptor_limit(original->soft);
}

}  // namespace
}  // namespace pardex
