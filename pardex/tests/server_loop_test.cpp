// The server loop over real loopback sockets: notices after every attempt, the probe of
// whoever holds the port, serving with its replies on the wire, the holder leaving, a rebind
// after an accept failure, and what clients that push the limits meet; what only one platform
// checks is in server_loop_<platform>_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "raw_http_client.h"
#include "raw_sockets.h"
#include "server_loop_test.h"

namespace pardex {
namespace {

using namespace std::chrono_literals;
using testing::NoPrinters;
using testing::NoticeLog;
using testing::RunningLoop;
using testing::TempDir;
using velmora::testing::free_port;
using velmora::testing::LoopbackListener;
using velmora::testing::raw_exchange;
using velmora::testing::raw_exchange_by_length;
using velmora::testing::read_request_head;
using velmora::testing::reply_body;
using velmora::testing::reply_head;

// Reads a request head, at most until the peer ends its side or 2 s pass without data.
void read_request_head_briefly(Socket& connection) {
  (void)set_receive_timeout(connection, 2000ms);
  (void)read_request_head(connection);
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
  PortHolder(std::uint16_t port, HolderMode mode) {
    if (mode == HolderMode::NotAccepting) {
      Result<Socket> listener = listen_loopback(port, 16);
      if (!listener) throw std::runtime_error("cannot hold the port: " + listener.error());
      listener_ = std::move(listener).value();
    } else if (mode == HolderMode::Silent) {
      serving_ = std::make_unique<LoopbackListener>(port, LoopbackListener::silent());
    } else {
      serving_ = std::make_unique<LoopbackListener>(port, [mode](Socket& connection) {
        read_request_head_briefly(connection);
        answer(connection, mode);
      });
    }
  }

 private:
  static void answer(Socket& connection, HolderMode mode) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
    switch (mode) {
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

  Socket listener_;                            // listening only, when it never accepts
  std::unique_ptr<LoopbackListener> serving_;  // accepting, in every other mode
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

TEST(ServerLoop, EndOfAcceptingEndsServingAndTheNextAttemptBindsAgain) {
  const std::uint16_t port = free_port();
  RunningLoop loop(port);
  ASSERT_EQ(loop.log().wait(0), AgentNotice::None);
  const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(raw_exchange_by_length(port, request).rfind("HTTP/1.1 404", 0), 0u);

  loop.end_serving();
  EXPECT_EQ(loop.log().wait(1), AgentNotice::None);
  const std::string reply = raw_exchange_by_length(port, request);
  EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << reply;
  EXPECT_EQ(reply_body(reply), "{\"detail\": \"yo\\u2018q\"}");
}

// A listener on 127.0.0.1:port made as a program does that never asks for address reuse. On
// Linux a connection that it closes first then keeps the port from every new listener while
// the connection lingers in TIME_WAIT, whatever options the new listener sets.
Socket listen_without_address_reuse(std::uint16_t port) {
  testing::start_raw_sockets();
  const testing::RawSocket raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Socket listener(raw == testing::kInvalidRawSocket ? Socket::kInvalid
                                                    : static_cast<Socket::Native>(raw));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener.valid() || bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(raw, 16) != 0) {
    throw std::runtime_error("cannot hold the port without address reuse");
  }
  return listener;
}

// The cashier closes an older agent that answered a few probes and always closed its side of
// each connection first. The next attempt must own the port: the probes may leave nothing on
// the port that keeps a new listener out.
TEST(ServerLoop, OlderAgentClosingLetsTheNextAttemptOwnThePort) {
  constexpr std::size_t kProbesAnswered = 3;
  const std::uint16_t port = free_port();
  Socket listener = listen_without_address_reuse(port);
  std::thread older_agent([&listener] {
    for (std::size_t answered = 1; answered <= kProbesAnswered; ++answered) {
      Result<Socket> accepted = accept_connection(listener);
      if (!accepted) return;
      Socket connection = std::move(accepted).value();
      read_request_head_briefly(connection);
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

}  // namespace
}  // namespace pardex
