// The HTTP server on the wire: raw request bytes in over 127.0.0.1, raw reply bytes out; what
// only one platform checks is in http_server_<platform>_test.cpp.
#include "http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http_server_test.h"
#include "raw_http_client.h"

namespace pardex {
namespace {

using namespace std::chrono_literals;
using testing::AnswerHeldAtEnd;
using testing::get;
using testing::HeldRequests;
using testing::TestServer;
using velmora::testing::RawClient;
using velmora::testing::RawReply;

// Answers with a description of the request: "METHOD target 1.x" and one line per header.
void describe(HttpRequest& request) {
  // The version is written as "1." plus the minor number, so an HTTP/1.0 request reads "1.0";
  // brackets around each value make an empty or trimmed value visible, as "X-Empty=[]" shows.
  std::string text =
      request.method + " " + request.target + " 1." + std::to_string(request.version_minor) + "\n";
  // Headers come out in the order the request holds them, repeats and name case kept, so "origin"
  // and "Origin" both appear as two lines.
  for (const HttpHeader& header : request.headers) {
    text += header.name + "=[" + header.value + "]\n";
  }
  // No headers of its own, so the reply head carries only what the server adds; tests that use it
  // compare body prefixes such as "GET /second".
  request.respond(HttpReply{200, {}, text});
}

// Reads the body and answers with it.
void echo_body(HttpRequest& request) {
  // The route reads the body once; a failed read is turned into "error: " plus the server's text,
  // which is what the body-limit cases compare against, e.g. "error: request body larger than 1000
  // bytes".
  Result<std::string> body = request.read_body();
  request.respond(HttpReply{200, {}, body.ok() ? body.value() : "error: " + body.error()});
}

// The reply head with the Date value replaced by "<date>", after checking its form.
std::string head_without_date(const std::string& head) {
  // Matches the fixed-length date form: a three-letter day, a two-digit day of month, a
  // three-letter month, a four-digit year and a 24-hour time in GMT, with the line breaks around
  // it so only a whole header line matches.
  static const std::regex date(
      "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "GMT\r\n");
  std::smatch found;
  // A head without a proper Date fails the expectation, yet the head is still returned unchanged
  // so the caller's comparison prints it in full.
  EXPECT_TRUE(std::regex_search(head, found, date)) << head;
  if (found.empty()) return head;
  // Only the value is swapped, e.g. "...\r\nDate: Tue, 09 Dec 2025 17:08:43 GMT\r\n..." becomes
  // "...\r\nDate: <date>\r\n...", leaving the header order around it to be compared exactly.
  return found.prefix().str() + "\r\nDate: <date>\r\n" + found.suffix().str();
}

// Sends the pieces with a pause after each; stops at the first failed send.
void send_slowly(RawClient& client, const std::vector<std::string>& pieces,
                 std::chrono::milliseconds pause) {
  // Stopping at the first failed send matters once the server has closed the connection, as the
  // head-timeout case expects; later pieces would only fail again.
  for (const std::string& piece : pieces) {
    if (!client.send(piece)) return;
    std::this_thread::sleep_for(pause);
  }
}

// The expected order is fixed: Server, then Date, then the route's headers in the order given, and
// Content-Length last, 12 being the length of {"ok": true}.
TEST(HttpServer, ReplyHeadHasServerDateOwnHeadersThenLength) {
  TestServer server([](HttpRequest& request) {
    request.respond(HttpReply{
        200, {{"Vary", "Origin"}, {"Content-Type", "application/json"}}, "{\"ok\": true}"});
  });
  // Each version uses its own connection, and the status line answers in the version the request
  // used.
  for (std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(get("/health", "", version)));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(head_without_date(reply->head),
              version +
                  " 200 OK\r\nServer: pardex\r\nDate: <date>\r\nVary: Origin\r\n"
                  "Content-Type: application/json\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(reply->body, "{\"ok\": true}");
  }
}

TEST(HttpServer, StatusLineCarriesTheStandardReasonPhrase) {
  // The status comes from the target, e.g. "/507" gives substr(1) "507" and status 507.
  TestServer server([](HttpRequest& request) {
    request.respond(
        HttpReply{static_cast<std::uint16_t>(std::stoi(request.target.substr(1))), {}, "x"});
  });
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "OK"},
      {202, "Accepted"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
      {507, "Insufficient Storage"},
  };
  // One connection serves every case, since HTTP/1.1 without Connection: close stays open between
  // replies.
  RawClient client(server.port());
  for (const auto& [status, phrase] : cases) {
    ASSERT_TRUE(client.send(get("/" + std::to_string(status))));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply) << status;
    // Only the status line is compared: everything up to its first CRLF.
    EXPECT_EQ(reply->head.substr(0, reply->head.find("\r\n")),
              "HTTP/1.1 " + std::to_string(status) + " " + phrase);
  }
}

// The head is written raw to show what is kept: a percent-encoded target with its query, name
// case, a repeated name, and a value with spaces and a tab around it that reaches the route as
// "padded value".
TEST(HttpServer, RequestLineAndHeadersReachTheAgentAsSent) {
  TestServer server(describe);
  RawClient client(server.port());
  ASSERT_TRUE(
      client.send("PATCH /a%20b?x=1&y=/ HTTP/1.1\r\nHost: h\r\nX-Spaces:   padded value \t\r\n"
                  "origin: http://localhost:3000\r\nX-Empty:\r\nOrigin: second\r\n\r\n"));
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body,
            "PATCH /a%20b?x=1&y=/ 1.1\nHost=[h]\nX-Spaces=[padded value]\n"
            "origin=[http://localhost:3000]\nX-Empty=[]\nOrigin=[second]\n");
}

// One reply case: the request's version and optional TE line, the body size and status the route
// answers with, and whether the reply must be chunked.
struct ChunkingCase {
  std::string version;
  // The whole header line with its CRLF, or empty for no TE header.
  std::string te;  // the TE header line, if any
  std::size_t body_size;
  int status;
  bool chunked;
};

// The route reads "/size/status", e.g. "/32768/200": the text between the first two slashes is the
// size, the rest the status, and the body is that many letters a to z repeating.
TEST(HttpServer, ChunkedOnlyForHttp11AndAsTeOrBodySizeDecides) {
  TestServer server([](HttpRequest& request) {
    std::size_t size = std::stoul(request.target.substr(1, request.target.find('/', 1) - 1));
    int status = std::stoi(request.target.substr(request.target.find('/', 1) + 1));
    std::string body(size, 'b');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    request.respond(HttpReply{static_cast<std::uint16_t>(status), {}, body});
  });
  // Read down the cases: with no TE, 32767 bytes keeps Content-Length and 32768 is chunked; TE
  // chunked asks for chunks even for 10 bytes, in any case and even for a 404; a higher q for
  // identity than chunked keeps the length; q=0 or a TE without chunked leaves the size to decide;
  // HTTP/1.0 and 204 are never chunked.
  const std::vector<ChunkingCase> cases = {
      {"HTTP/1.1", "", 32767, 200, false},
      {"HTTP/1.1", "", 32768, 200, true},
      {"HTTP/1.0", "", 40000, 200, false},
      {"HTTP/1.1", "TE: chunked\r\n", 10, 200, true},
      {"HTTP/1.1", "TE: CHUNKED\r\n", 10, 404, true},
      {"HTTP/1.1", "TE: identity\r\n", 40000, 200, false},
      {"HTTP/1.1", "TE: chunked;q=0.5, identity;q=0.8\r\n", 10, 200, false},
      {"HTTP/1.1", "TE: chunked;q=0.8, identity;q=0.5\r\n", 40000, 200, true},
      {"HTTP/1.1", "TE: identity;q=0.3, trailers, chunked ; q=0.9\r\n", 10, 200, true},
      {"HTTP/1.1", "TE: chunked;q=0\r\n", 10, 200, false},
      {"HTTP/1.1", "TE: chunked;q=0\r\n", 40000, 200, true},
      {"HTTP/1.1", "TE: identity;q=0\r\n", 40000, 200, true},
      {"HTTP/1.1", "TE: trailers\r\n", 40000, 200, true},
      {"HTTP/1.1", "TE: trailers\r\n", 10, 200, false},
      {"HTTP/1.1", "TE: gzip\r\nTE: chunked\r\n", 10, 200, true},
      {"HTTP/1.0", "TE: chunked\r\n", 10, 200, false},
      {"HTTP/1.1", "TE: chunked\r\n", 10, 204, false},
      {"HTTP/1.1", "", 40000, 204, false},
  };
  // HTTP/1.1 cases share one keep-alive connection; HTTP/1.0 ones use a fresh connection each,
  // since that version closes after the reply.
  RawClient client(server.port());
  for (const ChunkingCase& c : cases) {
    SCOPED_TRACE(c.version + " " + c.te + std::to_string(c.body_size) + " " +
                 std::to_string(c.status));
    std::string target = "/" + std::to_string(c.body_size) + "/" + std::to_string(c.status);
    RawClient fresh(server.port());
    RawClient& use = c.version == "HTTP/1.0" ? fresh : client;
    ASSERT_TRUE(use.send(get(target, c.te, c.version)));
    // The flag is false only for 204, the one status whose reply carries no body bytes to read.
    std::optional<RawReply> reply = use.read_reply(c.status != 204);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->chunked, c.chunked) << reply->head;
    if (c.chunked) {
      // A chunked reply has no Content-Length; its size is checked on the bytes left once the
      // chunk framing is removed.
      EXPECT_EQ(reply->head.find("Content-Length"), std::string::npos);
      EXPECT_EQ(reply->decoded.size(), c.body_size);
    } else {
      // Without chunks the length header still states the route's size, even for a 204 whose body
      // is not sent, e.g. Content-Length: 40000 on the last case.
      EXPECT_NE(reply->head.find("\r\nContent-Length: " + std::to_string(c.body_size) + "\r\n"),
                std::string::npos)
          << reply->head;
      if (c.status != 204) {
        EXPECT_EQ(reply->body.size(), c.body_size);
      }
    }
  }
}

// A 20000-byte body in 8192-byte chunks: two full chunks of hex size 2000 carry 16384 bytes, and
// the last carries 20000 - 16384 = 3616, hex e20, before the zero chunk.
TEST(HttpServer, ChunksCarryAtMost8192BytesAndDecodeToTheBody) {
  std::string body(20000, ' ');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('A' + i % 23);
  TestServer server([&](HttpRequest& request) { request.respond(HttpReply{200, {}, body}); });
  RawClient client(server.port());
  // Connection: close lets the whole stream be read to its end and compared byte for byte after
  // the head.
  ASSERT_TRUE(client.send(get("/", "TE: chunked\r\nConnection: close\r\n")));
  std::string all = client.read_all();
  std::size_t head_end = all.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  // Sizes are lower-case hex without leading zeros, each chunk followed by CRLF, and the zero
  // chunk by an empty line.
  std::string expected_framing = "2000\r\n" + body.substr(0, 8192) + "\r\n2000\r\n" +
                                 body.substr(8192, 8192) + "\r\ne20\r\n" + body.substr(16384) +
                                 "\r\n0\r\n\r\n";
  EXPECT_EQ(all.substr(head_end + 4), expected_framing);
}

TEST(HttpServer, NoBodyForHeadAnd204And304ButTheLengthStays) {
  // HEAD gets 501 from the route; other requests take their status from the target, as in "/204".
  TestServer server([](HttpRequest& request) {
    std::uint16_t status = request.method == "HEAD"
                               ? 501
                               : static_cast<std::uint16_t>(std::stoi(request.target.substr(1)));
    request.respond(HttpReply{status, {}, "{\"detail\": \"yo\\u2018q\"}"});
  });
  // The second HEAD case adds TE: identity, showing that the choice of framing does not bring a
  // body back for HEAD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HEAD /health HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      {"HEAD /health HTTP/1.1\r\nTE: identity\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      {"GET /204 HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content"},
      {"GET /304 HTTP/1.1\r\n\r\n", "HTTP/1.1 304 Not Modified"},
  };
  for (const auto& [request, status_line] : cases) {
    RawClient client(server.port());
    // A second request on the connection shows that no body bytes came in between.
    ASSERT_TRUE(client.send(request + get("/200", "Connection: close\r\n")));
    std::string all = client.read_all();
    std::size_t first_end = all.find("\r\n\r\n");
    ASSERT_NE(first_end, std::string::npos) << all;
    std::string first = all.substr(0, first_end + 4);
    EXPECT_EQ(first.substr(0, first.find("\r\n")), status_line);
    EXPECT_NE(first.find("\r\nContent-Length: 23\r\n"), std::string::npos) << first;
    // The 15 bytes right after the first head must start the second reply.
    EXPECT_EQ(all.substr(first_end + 4, 15), "HTTP/1.1 200 OK") << all;
  }
}

// The interim reply is held back until the route first asks for the body, so a route that never
// reads it sends none.
TEST(HttpServer, ContinueGoesOutWhenTheBodyIsFirstRead) {
  TestServer server([](HttpRequest& request) {
    if (request.target == "/read") {
      Result<std::string> first = request.read_body();
      Result<std::string> second = request.read_body();
      // A second read of the same body fails, so "once" shows each body is handed out a single
      // time.
      request.respond(HttpReply{200, {}, first.value() + "|" + (second.ok() ? "again" : "once")});
    } else {
      request.respond(HttpReply{404, {}, "no"});
    }
  });
  // The expectation's value matches in any letter case.
  for (std::string expect : {"100-continue", "100-Continue"}) {
    RawClient client(server.port());
    // Of the 25 bytes the client then waits for, nothing but the interim status line and the empty
    // line may come.
    ASSERT_TRUE(
        client.send("POST /read HTTP/1.1\r\nExpect: " + expect + "\r\nContent-Length: 5\r\n\r\n"));
    // The body follows only after the interim reply, as a waiting client does.
    EXPECT_EQ(client.read_exactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(client.send("hello"));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply->body, "hello|once");
    // The body was asked for and read, so the connection goes on.
    ASSERT_TRUE(client.send("POST /read HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"));
    reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "ok|once");
  }
  {
    // An HTTP/1.0 client may not know interim replies, so its expectation is ignored.
    RawClient client(server.port());
    ASSERT_TRUE(client.send(
        "POST /read HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello"));
    std::string all = client.read_all();
    EXPECT_EQ(all.substr(0, 15), "HTTP/1.0 200 OK") << all;
    EXPECT_EQ(all.find("100 Continue"), std::string::npos) << all;
    // The last ten bytes of the stream are the echoed body, so the 1.0 reply came straight after
    // the request with no interim reply before it.
    EXPECT_EQ(all.substr(all.size() - 10), "hello|once") << all;
  }
  {
    // Without Expect there is no interim reply.
    RawClient client(server.port());
    ASSERT_TRUE(client.send("POST /read HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply->body, "hello|once");
  }
  {
    // A route that leaves the body unread sends no 100 Continue; the unsent body is not
    // waited for: the connection ends after the reply.
    RawClient client(server.port());
    ASSERT_TRUE(
        client.send("POST /other HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    std::string all = client.read_all();
    // The body of 5 bytes is never sent, yet the 404 arrives and read_all ends, so the server
    // closed rather than waiting for it.
    EXPECT_EQ(all.substr(0, 22), "HTTP/1.1 404 Not Found") << all;
    EXPECT_EQ(all.find("100 Continue"), std::string::npos) << all;
  }
}

// Any expectation other than 100-continue, an empty value included, is answered 417 with an empty
// body and a Date, before the route sees it.
TEST(HttpServer, OtherExpectationsGet417AndNeverReachTheAgent) {
  TestServer server(describe);
  for (std::string expect : {"200-ok", "100-continue-please", ""}) {
    RawClient client(server.port());
    ASSERT_TRUE(
        client.send("POST / HTTP/1.1\r\nExpect: " + expect + "\r\nContent-Length: 2\r\n\r\nhi"));
    std::string all = client.read_all();
    EXPECT_EQ(head_without_date(all),
              "HTTP/1.1 417 Expectation Failed\r\nServer: pardex\r\nDate: <date>\r\n"
              "Content-Length: 0\r\n\r\n");
  }
  // The count of 0 shows none of the three requests was handed to the route.
  EXPECT_EQ(server.taken(), 0);
}

TEST(HttpServer, MalformedRequestLinesAndHeaderLinesGet400AndClose) {
  TestServer server(describe);
  // Each request breaks one rule of the request line, header names, lengths or transfer codings;
  // any of them must give the same 400 with an empty body.
  const std::vector<std::string> requests = {
      "GET\r\n\r\n",
      "GET /\r\n\r\n",
      "GET / HTTP/1.1 extra\r\n\r\n",
      "GET / HTTX/1.1\r\n\r\n",
      "GET / HTTP/1\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nNoColonHere\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
      "GET / HTTP/1.1\r\nName : x\r\n\r\n",
      "GET / HTTP/1.1\r\n: no name\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nxyz",
      // Only chunked alone is a transfer coding we read; a coding before it is not undone.
      "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: identity,chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      // A head beyond the size the server parses.
      "GET / HTTP/1.1\r\nX-Long: " + std::string(70000, 'a') + "\r\n\r\n",
  };
  // A fresh connection per request, since a 400 ends the connection.
  for (const std::string& request : requests) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(request));
    std::string all = client.read_all();
    // The first 24 bytes are exactly the 400 status line, whatever version the request named.
    EXPECT_EQ(all.substr(0, 24), "HTTP/1.1 400 Bad Request") << request;
    EXPECT_NE(all.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos) << all;
  }
  EXPECT_EQ(server.taken(), 0);
}

// Any version other than 1.0 and 1.1 is answered in HTTP/1.1 with 505 and a 51-byte text, counted
// from "This" to the last "1.1".
TEST(HttpServer, VersionsAbove11Get505WithItsText) {
  TestServer server(describe);
  // Below 1.0 is refused the same way.
  for (std::string version : {"HTTP/1.2", "HTTP/2.0", "HTTP/3.0", "HTTP/0.9"}) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(get("/health", "", version)));
    std::string all = client.read_all();
    EXPECT_EQ(head_without_date(all),
              "HTTP/1.1 505 HTTP Version Not Supported\r\nServer: pardex\r\nDate: <date>\r\n"
              "Content-Length: 51\r\n\r\nThis server only supports HTTP versions 1.0 and 1.1");
  }
  EXPECT_EQ(server.taken(), 0);
}

// A byte above 127 anywhere in the head, name, value, method or version, ends the connection with
// no reply at all, rather than a 400.
TEST(HttpServer, BytesAbove127InTheHeadCloseWithoutReply) {
  TestServer server(describe);
  const std::vector<std::string> requests = {
      "GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Name: caf\xc3\xa9\r\n\r\n",
      "GET / HTTP/1.1\r\nX-N\xe9me: x\r\n\r\n",
      "G\xc9T / HTTP/1.1\r\n\r\n",
      "GET / HTTP/2.0\xff\r\n\r\n",
  };
  for (const std::string& request : requests) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(request));
    // An empty read shows the server sent nothing before closing.
    EXPECT_EQ(client.read_all(), "") << request;
  }
  EXPECT_EQ(server.taken(), 0);
  // Bytes above 127 in a body are just body bytes.
  RawClient client(server.port());
  // The same two bytes after the head are accepted as body, and a reply comes back.
  ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc3\xa9"));
  EXPECT_TRUE(client.read_reply());
}

// One connection case: the version, the optional Connection header line, and whether a second
// request is answered on it.
struct KeepAliveCase {
  std::string version;
  std::string connection;  // the Connection header line, if any
  bool stays_open;
};

TEST(HttpServer, KeepAliveFollowsVersionAndConnectionHeader) {
  TestServer server(describe);
  const std::vector<KeepAliveCase> cases = {
      {"HTTP/1.1", "", true},
      {"HTTP/1.1", "Connection: close\r\n", false},
      {"HTTP/1.1", "Connection: Close\r\n", false},
      {"HTTP/1.1", "Connection: keep-alive, close\r\n", false},
      {"HTTP/1.1", "Connection: keep-alive\r\n", true},
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "Connection: keep-alive\r\n", true},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", true},
      {"HTTP/1.0", "Connection: close\r\n", false},
  };
  for (const KeepAliveCase& c : cases) {
    SCOPED_TRACE(c.version + " " + c.connection);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(get("/first", c.connection, c.version)));
    std::optional<RawReply> first = client.read_reply();
    ASSERT_TRUE(first);
    if (c.stays_open) {
      // The second request repeats the same Connection line, so the connection must stay open
      // again after it.
      ASSERT_TRUE(client.send(get("/second", c.connection, c.version)));
      std::optional<RawReply> second = client.read_reply();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->body.substr(0, 11), "GET /second");
    } else {
      EXPECT_TRUE(client.sees_end_of_stream());
    }
  }
}

// The server works through the request stream in order, skipping bodies the route leaves unread,
// so each reply matches its request.
TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  TestServer server([](HttpRequest& request) {
    if (request.target == "/read") {
      echo_body(request);
    } else {
      request.respond(HttpReply{200, {}, request.target});
    }
  });
  RawClient client(server.port());
  // An unread body, a read one, a chunked one left unread, and a plain request, in one send.
  ASSERT_TRUE(
      client.send("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                  "POST /read HTTP/1.1\r\nContent-Length: 4\r\n\r\nwxyz"
                  "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nGET\r\n0\r\n\r\n"
                  "GET /c HTTP/1.1\r\nConnection: close\r\n\r\n"));
  for (std::string expected : {"/a", "wxyz", "/b", "/c"}) {
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply) << expected;
    EXPECT_EQ(reply->body, expected);
  }
  // The last request's Connection: close ends the stream after its reply.
  EXPECT_TRUE(client.sees_end_of_stream());
}

TEST(HttpServer, ChunkedRequestBodiesAreReadWhole) {
  TestServer server(echo_body);
  RawClient client(server.port());
  // The second chunk has size A (ten) with an extension after ";", and only "0123" of it arrives
  // before the pause; the read waits for the other six bytes and the zero chunk.
  ASSERT_TRUE(client.send(
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;ext=1\r\n0123"));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(client.send("456789\r\n0\r\n\r\n"));
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "abc0123456789");

  // The coding's name in any case, with white space around it and empty list elements.
  for (std::string coding : {"Chunked", " chunked ", ", chunked", "CHUNKED,"}) {
    ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nTransfer-Encoding:" + coding +
                            "\r\n\r\n2\r\nok\r\n0\r\n\r\n"));
    reply = client.read_reply();
    ASSERT_TRUE(reply) << coding;
    EXPECT_EQ(reply->body, "ok") << coding;
  }

  // A body split over many sends by Content-Length.
  ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n01"));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(client.send("23456789"));
  reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0123456789");
}

// A body that stops short, because the client leaves or goes quiet for longer than the wait
// for a next piece, fails to read; the route's reply goes out and the connection closes.
TEST(HttpServer, ABodyCutShortGivesTheRouteAnErrorText) {
  HttpServerOptions options;
  // A one-second idle time bounds the wait for the rest of the body when the client goes quiet.
  options.idle_timeout = 1s;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Result<std::string>> outcome;
  // The route answers 400 whatever the read gave, then stores the read's outcome and wakes the
  // test, which cannot read the reply if the client has already left.
  TestServer server(
      [&](HttpRequest& request) {
        Result<std::string> body = request.read_body();
        request.respond(HttpReply{400, {}, "x"});
        std::lock_guard lock(mutex);
        outcome = body;
        done.notify_one();
      },
      options);
  for (const bool client_leaves : {true, false}) {
    SCOPED_TRACE(client_leaves ? "the client leaves" : "the client goes quiet");
    {
      std::lock_guard lock(mutex);
      outcome.reset();
    }
    // Only 3 of the 10 announced bytes are sent, so the body is always cut short.
    auto client = std::make_unique<RawClient>(server.port());
    ASSERT_TRUE(client->send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    // Destroying the client closes its end, so the read fails at once rather than after the idle
    // time.
    if (client_leaves) client.reset();
    {
      std::unique_lock lock(mutex);
      // Up to ten seconds for the route to report; the quiet client needs at least the one-second
      // idle time.
      ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return outcome.has_value(); }));
      ASSERT_FALSE(outcome->ok());
      EXPECT_FALSE(outcome->error().empty());
    }
    // Only the quiet client is still there to see the 400 and then the closed connection.
    if (client) {
      std::optional<RawReply> reply = client->read_reply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->head.rfind("HTTP/1.1 400 ", 0), 0u) << reply->head;
      EXPECT_TRUE(client->sees_end_of_stream());
    }
  }
}

TEST(HttpServer, ClientsLeavingMidRequestDoNotDisturbOthers) {
  TestServer server(describe);
  // Each client sends part of a request, or nothing, and is closed at the end of its loop pass.
  for (std::string partial : {"GET /", "GET / HTTP/1.1\r\nHost: x\r\n",
                              "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", ""}) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send(partial));
  }
  // A complete request after them must still be answered normally.
  RawClient client(server.port());
  ASSERT_TRUE(client.send(get("/after")));
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.substr(0, 10), "GET /after");
}

TEST(HttpServer, ArbitraryBytesNeverStopTheServer) {
  TestServer server(echo_body);
  // Pieces of request syntax, sizes, control and high bytes, and a NUL, which are strung together
  // in random order below.
  const std::vector<std::string> pieces = {"GET",
                                           "POST",
                                           "HEAD",
                                           " ",
                                           "  ",
                                           "/",
                                           "/x?y",
                                           "HTTP/1.1",
                                           "HTTP/1.0",
                                           "HTTP/9.9",
                                           "\r\n",
                                           "\n",
                                           "\r",
                                           ":",
                                           "Host: a",
                                           "Content-Length: 3",
                                           "Content-Length: 99999999999999999999",
                                           "Transfer-Encoding: chunked",
                                           "Expect: 100-continue",
                                           "TE: chunked",
                                           "0\r\n",
                                           "5\r\n",
                                           "ffffffffffffffffff\r\n",
                                           "abc",
                                           "\x80",
                                           "\xff",
                                           std::string(1, '\0'),
                                           "\t",
                                           ";q=0.5"};
  // A fixed seed makes every run send the same 300 byte strings.
  std::uint32_t seed = 12345;
  // A linear congruential step; the top 24 bits are returned, as the low bits of such a generator
  // repeat in short cycles.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Between 1 and 24 pieces per round.
    int count = 1 + static_cast<int>(next() % 24);
    for (int i = 0; i < count; ++i) bytes += pieces[next() % pieces.size()];
    RawClient client(server.port());
    // The send's result is not checked, as the server may close before all bytes go out.
    ASSERT_TRUE(client.connected()) << client.error();
    client.send(bytes);
    // The end of the client's stream lets the server finish with the connection.
    shutdown_send(client.socket());
    std::string reply = client.read_all();
    // Any reply at all, if there is one, must start with an HTTP/1 status line.
    if (!reply.empty()) {
      EXPECT_EQ(reply.substr(0, 7), "HTTP/1.") << reply;
    }
  }
  // After 300 rounds of such input the server still answers a well-formed request.
  RawClient client(server.port());
  ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"));
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "ok");
}

// The route runs on one thread and answers nothing until the tenth request, so every connection
// must already have its own thread; served one at a time, the later requests would never reach the
// route.
TEST(HttpServer, MoreConnectionsThanStartingThreadsAreServedAtOnce) {
  // Every request is held until all of them have arrived, so each needs its own thread.
  constexpr int kClients = 10;
  std::vector<HttpRequest> held;
  TestServer server([&](HttpRequest& request) {
    // Requests are moved out of the route so they can be answered after it returns.
    held.push_back(std::move(request));
    if (held.size() == kClients) {
      for (HttpRequest& r : held) r.respond(HttpReply{200, {}, r.target});
    }
  });
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->send(get("/" + std::to_string(i))));
  }
  for (int i = 0; i < kClients; ++i) {
    std::optional<RawReply> reply = clients[i]->read_reply();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "/" + std::to_string(i));
  }
}

// The head time counts from the head's first byte to its end, not between pieces.
TEST(HttpServer, AHeadMustArriveWholeWithinItsTimeFromItsFirstByte) {
  HttpServerOptions options;
  options.head_timeout = 1s;
  options.idle_timeout = 10s;
  TestServer server(describe, options);
  {
    // Every piece comes well within the head time, but the head as a whole does not.
    RawClient client(server.port(), 4s);
    // Thirteen pieces 200 ms apart take 2.6 seconds against a head time of one second, though no
    // gap is longer than 200 ms.
    std::vector<std::string> pieces = {"GET /late HTTP/1.1\r\n"};
    for (int i = 0; i < 12; ++i) pieces.push_back("X-Piece: " + std::to_string(i) + "\r\n");
    pieces.push_back("\r\n");
    send_slowly(client, pieces, 200ms);
    // The connection ends with nothing sent, not even an error reply.
    EXPECT_EQ(client.read_all(), "");
  }
  {
    // A head that comes in pieces in time is answered, and the connection goes on; the wait
    // before the next head's first byte is idle time, not head time.
    RawClient client(server.port(), 4s);
    // Three pieces 50 ms apart finish well inside the one-second head time.
    send_slowly(client, {"GET /in", "-time HTTP/1.1\r\nHost:", " a\r\n\r\n"}, 50ms);
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body.substr(0, 13), "GET /in-time ");
    // A 1.5-second pause is longer than the head time but shorter than the ten-second idle time,
    // so it must count as idle.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(client.send(get("/after-a-pause")));
    reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body.substr(0, 19), "GET /after-a-pause ");
  }
  // Only the two timely requests reached the route; the late head never did.
  EXPECT_EQ(server.taken(), 2);
}

// One idle case: whether a request comes first, how long the pause is, whether it is filled with
// blank lines, and whether a request after it is still answered.
struct IdleCase {
  std::string what;
  bool first_request;               // a request and its reply before the pause
  std::chrono::milliseconds pause;  // then nothing, or blank lines, for this long
  bool blank_lines;
  bool served;  // whether a request after the pause is still answered
};

// With one second of idle time, a two-second pause closes the connection, 200 ms does not, and
// blank lines neither start a head nor restart the wait.
TEST(HttpServer, IdleConnectionsCloseAfterTheirTime) {
  HttpServerOptions options;
  options.idle_timeout = 1s;
  options.head_timeout = 10s;
  TestServer server(describe, options);
  const std::vector<IdleCase> cases = {
      {"quiet from the start past the idle time", false, 2000ms, false, false},
      {"quiet after a reply past the idle time", true, 2000ms, false, false},
      {"back after a reply within the idle time", true, 200ms, false, true},
      {"blank lines do not start a head or restart the wait", true, 2000ms, true, false},
      {"blank lines within the idle time, then a request", true, 400ms, true, true},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(server.port(), 4s);
    if (c.first_request) {
      ASSERT_TRUE(client.send(get("/first")));
      ASSERT_TRUE(client.read_reply());
    }
    if (c.blank_lines) {
      // Blank lines every 200 ms for the pause, e.g. 2000 ms / 200 ms gives ten CRLFs, 400 ms
      // gives two.
      send_slowly(client, std::vector<std::string>(c.pause / 200ms, "\r\n"), 200ms);
    } else {
      std::this_thread::sleep_for(c.pause);
    }
    // The send may fail if the server has closed; only the reply decides the case.
    client.send(get("/second"));
    std::optional<RawReply> reply = client.read_reply();
    EXPECT_EQ(reply.has_value(), c.served);
  }
}

TEST(HttpServer, AReplyThatCannotBeSentInTimeIsDroppedWithItsConnection) {
  HttpServerOptions options;
  // A reply whose send makes no progress for 300 ms is given up.
  options.send_timeout = 300ms;
  // More than the socket buffers on both ends hold.
  const std::string big(32 * 1024 * 1024, 'r');
  std::atomic<bool> big_reply_started{false};
  std::atomic<bool> big_reply_returned{false};
  TestServer server(
      [&](HttpRequest& request) {
        if (request.target == "/big") {
          big_reply_started = true;
          request.respond(HttpReply{200, {}, big});
          big_reply_returned = true;
        } else {
          describe(request);
        }
      },
      options);
  // The client asks for the big reply and reads nothing, so the server's sends stall once the
  // buffers fill.
  RawClient stuck(server.port());
  ASSERT_TRUE(stuck.send(get("/big")));  // and reads nothing for now
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits up to ten seconds for the route to start sending.
  while (!big_reply_started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(big_reply_started);
  // The test server answers on one thread, which is free again for another client.
  RawClient other(server.port());
  ASSERT_TRUE(other.send(get("/other")));
  std::optional<RawReply> reply = other.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.substr(0, 11), "GET /other ");
  // By the time the other reply arrived, the stalled send had given up and returned.
  EXPECT_TRUE(big_reply_returned);
  // The stuck client's connection was closed: it gets part of the reply, then the end.
  std::string all = stuck.read_all();
  // Reading to the end shows the connection was closed partway through the big body.
  EXPECT_LT(all.size(), big.size());
}

// One body-limit case: the request bytes, the body the route answers with, and whether the
// connection stays open for another request.
struct BodyLimitCase {
  std::string what;
  std::string request;
  std::string reply_body;
  bool stays_open;
};

// The limit is checked from the announced length or chunk sizes, so a body over it fails at once
// instead of waiting for bytes that are never sent.
TEST(HttpServer, BodiesOverTheLimitFailToReadWithoutWaitingForTheRest) {
  HttpServerOptions options;
  options.body_limit = 1000;
  // POST /read reads its body; POST /unread leaves it for the server to skip.
  auto handler = [](HttpRequest& request) {
    if (request.target == "/read") {
      echo_body(request);
    } else {
      request.respond(HttpReply{200, {}, "unread"});
    }
  };
  // One server with a 1000-byte limit and one with the default options, whose limit the last cases
  // check.
  TestServer limited(handler, options);
  TestServer production(handler);
  // Each chunk has hex size c8, 200 bytes: five make exactly 1000 and a sixth passes the limit.
  const std::string chunk = "c8\r\n" + std::string(200, 'c') + "\r\n";
  auto chunks = [&](int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += chunk;
    return all;
  };
  const std::string chunked = " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The text echo_body gives when the read fails on the limit.
  const std::string too_long = "error: request body larger than 1000 bytes";
  // Bodies over the limit are never sent whole: nothing must wait for their rest.
  const std::vector<BodyLimitCase> cases = {
      {"length at the limit",
       "POST /read HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'),
       std::string(1000, 'a'), true},
      {"length over the limit", "POST /read HTTP/1.1\r\nContent-Length: 1001\r\n\r\nabc", too_long,
       false},
      {"chunks up to the limit", "POST /read" + chunked + chunks(5) + "0\r\n\r\n",
       std::string(1000, 'c'), true},
      {"the chunk that passes the limit", "POST /read" + chunked + chunks(6), too_long, false},
      {"a chunk size over the limit", "POST /read" + chunked + "3e9\r\nabc", too_long, false},
      {"no 100 Continue for a length over the limit",
       "POST /read HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1001\r\n\r\n", too_long,
       false},
      {"unread, at the limit",
       "POST /unread HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'), "unread",
       true},
      {"unread, length over the limit", "POST /unread HTTP/1.1\r\nContent-Length: 1001\r\n\r\nab",
       "unread", false},
      {"unread, chunks past the limit", "POST /unread" + chunked + chunks(6), "unread", false},
  };
  for (const BodyLimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(limited.port(), 4s);
    ASSERT_TRUE(client.send(c.request));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    // The route still answers 200 in every case, echoing the error text when the read failed.
    EXPECT_EQ(reply->head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply->body, c.reply_body);
    // Bodies within the limit are read or skipped and the connection goes on; once the limit is
    // passed, the rest cannot be skipped and the connection is closed.
    if (c.stays_open) {
      ASSERT_TRUE(client.send(get("/next")));
      EXPECT_TRUE(client.read_reply());
    } else {
      EXPECT_TRUE(client.sees_end_of_stream());
    }
  }
  // The product's limit of 64 MiB.
  const std::string over_64_mib = "error: request body larger than 67108864 bytes";
  const std::vector<BodyLimitCase> product_cases = {
      {"2 GB by length", "POST /read HTTP/1.1\r\nContent-Length: 2147483648\r\n\r\n{", over_64_mib,
       false},
      {"a chunk of 64 MiB and one byte", "POST /read" + chunked + "4000001\r\n{", over_64_mib,
       false},
  };
  for (const BodyLimitCase& c : product_cases) {
    SCOPED_TRACE(c.what);
    RawClient client(production.port(), 4s);
    ASSERT_TRUE(client.send(c.request));
    std::optional<RawReply> reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, c.reply_body);
    EXPECT_TRUE(client.sees_end_of_stream());
  }
}

// A thread starter that refuses every start after the first few, as an exhausted system would.
std::atomic<int> connection_threads_started{0};
// The number of starts that succeed; later ones fail until the test raises it.
std::atomic<int> connection_threads_allowed{0};

// Counts each start allowed and passes it to the real starter; once the count reaches the
// allowance it refuses with an error text, like a system out of threads.
bool start_the_allowed_threads(std::function<void()> body, std::string& error,
                               std::size_t stack_bytes) {
  if (connection_threads_started >= connection_threads_allowed) {
    error = "Resource temporarily unavailable (os error 11)";
    return false;
  }
  ++connection_threads_started;
  return start_detached_thread(std::move(body), error, stack_bytes);
}

TEST(HttpServer, ANewConnectionWithoutAThreadIsClosedRatherThanLeftWaiting) {
  connection_threads_started = 0;
  // Four threads, all taken by the held requests below, leave none for another connection.
  connection_threads_allowed = 4;
  HttpServerOptions options;
  options.start_thread = start_the_allowed_threads;
  HeldRequests held;
  TestServer server(
      [&](HttpRequest& request) {
        if (request.target == "/hold") {
          held.hold(request);
        } else {
          describe(request);
        }
      },
      options);
  AnswerHeldAtEnd answer_at_end{held};
  // The four connection threads all wait for answers that do not come yet.
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(busy.back()->send(get("/hold")));
  }
  // Waits until all four held requests reached the route.
  ASSERT_TRUE(held.wait_for(4));
  RawClient unserved(server.port(), 4s);
  // A connection that gets no thread is closed at once rather than left open with no one reading.
  EXPECT_TRUE(unserved.sees_end_of_stream());
  // The busy connections still get their answers, and serving goes on once threads start.
  held.answer_all();
  for (auto& client : busy) EXPECT_TRUE(client->read_reply());
  // With starts allowed again, a new connection is served normally.
  connection_threads_allowed = 1000;
  RawClient later(server.port());
  ASSERT_TRUE(later.send(get("/later")));
  std::optional<RawReply> reply = later.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.substr(0, 11), "GET /later ");
}

// Stopping must end the accept wait and close the listening socket.
TEST(HttpServer, StopWakesTheAcceptAndClosesTheListener) {
  Result<Socket> listener = listen_loopback(0, 128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::uint16_t port = local_port(listener.value()).value();
  Result<std::unique_ptr<HttpServer>> server = start_http_server(std::move(listener).value());
  ASSERT_TRUE(server.ok()) << server.error();
  stop_http_server(std::move(server).value());
  // The port is free again: no listener stayed behind.
  Result<Socket> again = listen_loopback(port, 128);
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST(HttpServer, RequestsHandedOutAreAnsweredAfterStop) {
  Result<Socket> listener = listen_loopback(0, 128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::uint16_t port = local_port(listener.value()).value();
  Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener).value());
  ASSERT_TRUE(started.ok()) << started.error();
  std::unique_ptr<HttpServer> server = std::move(started).value();

  // An idle connection with no request, which the stop must close.
  RawClient waiting(port);  // an idle keep-alive connection: closed by the stop
  RawClient client(port);
  ASSERT_TRUE(client.send("POST /late HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"));
  // Takes the request straight from the server's queue, without a route.
  std::optional<HttpRequest> request = next_request(*server);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, "/late");
  stop_http_server(std::move(server));

  // After the stop the request's body can still be read and its reply sent on its connection.
  Result<std::string> body = request->read_body();
  ASSERT_TRUE(body.ok()) << body.error();
  request->respond(HttpReply{202, {}, body.value()});
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->head.substr(0, 21), "HTTP/1.1 202 Accepted");
  EXPECT_EQ(reply->body, "body");
  EXPECT_TRUE(waiting.sees_end_of_stream());
}

// Requests queued but never taken are not answered: their connections are closed at stop with no
// reply.
TEST(HttpServer, RequestsNeverTakenCloseTheirConnectionsAtStop) {
  Result<Socket> listener = listen_loopback(0, 128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::uint16_t port = local_port(listener.value()).value();
  Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener).value());
  ASSERT_TRUE(started.ok()) << started.error();

  RawClient client(port);
  ASSERT_TRUE(client.send(get("/queued")));
  RawClient second(port);
  ASSERT_TRUE(second.send(get("/queued")));
  // Give the connection threads time to queue the requests before the stop.
  std::this_thread::sleep_for(100ms);
  stop_http_server(std::move(started).value());
  EXPECT_EQ(client.read_all(), "");
  EXPECT_EQ(second.read_all(), "");
}

TEST(HttpServer, AcceptFailureEndsServingAfterTheQueueIsDrained) {
  Result<Socket> listener = listen_loopback(0, 128);
  ASSERT_TRUE(listener.ok()) << listener.error();
  std::uint16_t port = local_port(listener.value()).value();
  // The native handle is kept before the socket is moved into the server, so the listener can be
  // broken under it.
  Socket::Native native = listener.value().native();
  Result<std::unique_ptr<HttpServer>> started = start_http_server(std::move(listener).value());
  ASSERT_TRUE(started.ok()) << started.error();
  std::unique_ptr<HttpServer> server = std::move(started).value();

  RawClient client(port);
  ASSERT_TRUE(client.send(get("/before")));
  std::optional<HttpRequest> first = next_request(*server);
  ASSERT_TRUE(first);

  // On POSIX this shuts both directions of the listener through an alias that is released rather
  // than closed, so the server's accept fails while it still owns the socket.
  testing::break_listener_under_accept(native);

  // Once accepting fails, no further request is handed out.
  EXPECT_FALSE(next_request(*server).has_value());
  // A request handed out before the failure can still be answered.
  first->respond(HttpReply{200, {}, "still answered"});
  std::optional<RawReply> reply = client.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "still answered");
  stop_http_server(std::move(server));
  // After the stop the port is free again.
  Result<Socket> again = listen_loopback(port, 128);
  EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace pardex
