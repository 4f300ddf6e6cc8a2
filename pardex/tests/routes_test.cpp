// The router and the reply writer on requests made in the test: origin check first, then
// method, then the target byte for byte; reply headers and their order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/agent_start.h"
#include "fake_request.h"
#include "http/routes.h"

namespace pardex {
namespace {

using testing::fake_request;
using testing::FakeExchange;

const std::string kNotHere = "{\"detail\": \"yo\\u2018q\"}";
const std::string kRefused = "{\"detail\": \"Bu manzildan ruxsat yo\\u2018q\"}";

// Empty settings, so only the origins accepted without any settings entry apply in the tests using
// this context.
AgentContextPtr make_context() {
  return build_agent_context("unused-data-dir", Json::object(), nullptr);
}

// What one handled request left behind: the single reply's status, body and headers, and how many
// times the handler read the request body.
struct Answer {
  std::uint16_t status = 0;
  std::string body;
  std::vector<HttpHeader> headers;
  int body_reads = 0;
};

// Every request made here carries a small JSON body, so a zero body_reads shows the handler
// replied without reading it.
Answer answer(const AgentContextPtr& context, std::string method, std::string target,
              std::vector<HttpHeader> headers = {}) {
  auto exchange = std::make_shared<FakeExchange>();
  handle_request(fake_request(std::move(method), std::move(target), std::move(headers), exchange,
                              "{\"a\": 1}"),
                 context);
  EXPECT_EQ(exchange->replies.size(), 1u);
  // With no reply, a zeroed Answer is returned so the caller's checks fail rather than reading
  // from an empty vector.
  if (exchange->replies.empty()) return {};
  const HttpReply& reply = exchange->replies.front();
  return {reply.status, reply.body, reply.headers, exchange->body_reads};
}

// body is a reference, so each row must name a string that outlives the table: kNotHere, kRefused
// or kEmpty.
struct RouteCase {
  const char* method;
  const char* target;
  const char* origin;  // nullptr: no Origin header
  std::uint16_t status;
  const std::string& body;
};

// Origin comes first: a present but unallowed origin, including an empty one or "null", gives 403
// whatever the method or target. Next comes the method: anything other than GET, POST and OPTIONS,
// including HEAD and lower-case "get", gives 501. OPTIONS answers 200 with "{}" for any target,
// "*" included. GET and POST need an exact target match.
TEST(Route, OriginThenMethodThenTargetByteForByte) {
  static const std::string kEmpty = "{}";
  const RouteCase cases[] = {
      // Targets that no row can match: query, trailing slash, case, absolute form,
      // a known path with the other method.
      {"GET", "/health?x=1", nullptr, 404, kNotHere},
      {"GET", "/health/", nullptr, 404, kNotHere},
      {"GET", "/Health", nullptr, 404, kNotHere},
      {"GET", "http://127.0.0.1:9100/health", nullptr, 404, kNotHere},
      {"GET", "/print", "http://localhost:1420", 404, kNotHere},
      {"POST", "/health", nullptr, 404, kNotHere},
      {"POST", "/nowhere", "https://kassa.velmora.uz", 404, kNotHere},
      {"OPTIONS", "/print", nullptr, 200, kEmpty},
      {"OPTIONS", "/not/in/the/table", "https://kassa.velmora.uz", 200, kEmpty},
      {"OPTIONS", "*", nullptr, 200, kEmpty},
      {"HEAD", "/health", nullptr, 501, kNotHere},
      {"PUT", "/print", "http://127.0.0.1:3000", 501, kNotHere},
      {"DELETE", "/offline/forget", nullptr, 501, kNotHere},
      {"PATCH", "/printer", nullptr, 501, kNotHere},
      {"get", "/health", nullptr, 501, kNotHere},  // methods are case-sensitive
      {"BREW", "/", nullptr, 501, kNotHere},
      // A present origin that is not allowed is refused before anything else.
      {"GET", "/health", "https://evil.example", 403, kRefused},
      {"OPTIONS", "/print", "https://evil.example", 403, kRefused},
      {"DELETE", "/nowhere", "null", 403, kRefused},
      {"POST", "/print", "", 403, kRefused},
      {"OPTIONS", "/", "http://localhost", 403, kRefused},
  };
  // One context is shared by every row, so each row is handled after all the earlier ones.
  const AgentContextPtr context = make_context();
  for (const auto& c : cases) {
    std::vector<HttpHeader> headers;
    if (c.origin) headers.push_back({"Origin", c.origin});
    const Answer a = answer(context, c.method, c.target, headers);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(a.body_reads, 0) << c.method << " " << c.target;
  }
}

// Turns headers into "Name: value" lines so a whole list, with its order, is compared in one
// check.
std::vector<std::string> header_lines(const std::vector<HttpHeader>& headers) {
  std::vector<std::string> lines;
  for (const auto& h : headers) lines.push_back(h.name + ": " + h.value);
  return lines;
}

struct HeaderCase {
  const char* what;
  std::vector<HttpHeader> request_headers;
  std::uint16_t status;
  std::vector<std::string> reply_headers;
};

// All rows use OPTIONS /print. An allowed origin gets Allow-Origin echoing the value as sent, then
// Allow-Headers, then the private-network line if the first Access-Control-Request-Private-Network
// header is non-empty. Vary and Content-Type always come last. Refused or absent origins get only
// those two, and a private-network request without an origin is ignored. Names match in any case,
// and only the first header of a name counts.
TEST(HandleRequest, CorsAndPrivateNetworkHeadersInOrder) {
  const std::string vary = "Vary: Origin";
  const std::string json = "Content-Type: application/json";
  const std::string allow_headers = "Access-Control-Allow-Headers: content-type";
  const std::string pna = "Access-Control-Allow-Private-Network: true";
  const HeaderCase cases[] = {
      {"no Origin", {}, 200, {vary, json}},
      {"PNA without Origin",
       {{"Access-Control-Request-Private-Network", "true"}},
       200,
       {vary, json}},
      {"allowed Origin",
       {{"Origin", "https://kassa.velmora.uz"}},
       200,
       {"Access-Control-Allow-Origin: https://kassa.velmora.uz", allow_headers, vary, json}},
      {"allowed Origin with PNA true",
       {{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Private-Network", "true"}},
       200,
       {"Access-Control-Allow-Origin: http://localhost:1420", allow_headers, pna, vary, json}},
      {"PNA with any non-empty value",
       {{"access-control-request-private-network", "yes"}, {"Origin", "https://velmora.uz"}},
       200,
       {"Access-Control-Allow-Origin: https://velmora.uz", allow_headers, pna, vary, json}},
      {"PNA present but empty",
       {{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Private-Network", ""}},
       200,
       {"Access-Control-Allow-Origin: http://localhost:1420", allow_headers, vary, json}},
      {"first PNA header counts",
       {{"Origin", "http://localhost:1420"},
        {"Access-Control-Request-Private-Network", ""},
        {"Access-Control-Request-Private-Network", "true"}},
       200,
       {"Access-Control-Allow-Origin: http://localhost:1420", allow_headers, vary, json}},
      {"upper-case Origin echoed as sent",
       {{"ORIGIN", "HTTPS://KASSA.VELMORA.UZ"}},
       200,
       {"Access-Control-Allow-Origin: HTTPS://KASSA.VELMORA.UZ", allow_headers, vary, json}},
      {"refused Origin gets no CORS headers",
       {{"Origin", "https://evil.example"}, {"Access-Control-Request-Private-Network", "true"}},
       403,
       {vary, json}},
      {"empty Origin refused", {{"Origin", ""}}, 403, {vary, json}},
      {"first of two Origins allowed",
       {{"Origin", "http://127.0.0.1:5173"}, {"Origin", "https://evil.example"}},
       200,
       {"Access-Control-Allow-Origin: http://127.0.0.1:5173", allow_headers, vary, json}},
      {"first of two Origins refused",
       {{"Origin", "https://evil.example"}, {"Origin", "http://127.0.0.1:5173"}},
       403,
       {vary, json}},
  };
  const AgentContextPtr context = make_context();
  for (const auto& c : cases) {
    const Answer a = answer(context, "OPTIONS", "/print", c.request_headers);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(header_lines(a.headers), c.reply_headers) << c.what;
  }
}

// Origins from settings match without regard to case. "*." accepts a host under that name, but a
// pattern with a port does not match the same host without the port.
TEST(HandleRequest, OriginsFromTheSettingsAreAllowed) {
  Json settings = Json::object();
  settings["origins"] = Json::array({"https://Shop.Example", "http://*.lan:8080"});
  const AgentContextPtr context = build_agent_context("unused", settings, nullptr);
  EXPECT_EQ(answer(context, "OPTIONS", "/", {{"Origin", "https://shop.example"}}).status, 200);
  EXPECT_EQ(answer(context, "OPTIONS", "/", {{"Origin", "http://a.lan:8080"}}).status, 200);
  EXPECT_EQ(answer(context, "OPTIONS", "/", {{"Origin", "http://a.lan"}}).status, 403);
}

// The handler takes its context reference by value. A use_count of 1 afterwards shows it kept no
// copy once it had replied.
TEST(HandleRequest, AnswersOnceAndReleasesItsReference) {
  const AgentContextPtr context = make_context();
  auto exchange = std::make_shared<FakeExchange>();
  AgentContextPtr reference = context;
  handle_request(fake_request("GET", "/x", {}, exchange), std::move(reference));
  EXPECT_EQ(exchange->replies.size(), 1u);
  EXPECT_EQ(context.use_count(), 1);
}

// header_value gives the value of the first header whose name matches ignoring ASCII case. A
// header that is present but empty gives an empty string, and nullopt means no match, including on
// an empty list.
TEST(HeaderValue, FirstHeaderWithTheNameInAnyAsciiCase) {
  const std::vector<HttpHeader> headers = {
      {"Host", "127.0.0.1"}, {"oRiGiN", "first"}, {"Origin", "second"}, {"X-Empty", ""}};
  EXPECT_EQ(header_value(headers, "Origin"), "first");
  EXPECT_EQ(header_value(headers, "host"), "127.0.0.1");
  EXPECT_EQ(header_value(headers, "x-empty"), "");
  EXPECT_EQ(header_value(headers, "Content-Type"), std::nullopt);
  EXPECT_EQ(header_value({}, "Origin"), std::nullopt);
}

// error_reply's body is an object with only a "detail" key. dump() here is the Json type's own
// compact form, with no blanks, unlike pyjson::dumps.
TEST(ErrorReply, IsADetailObject) {
  const RouteReply reply = error_reply(507, "joy yetmadi");
  EXPECT_EQ(reply.status, 507);
  EXPECT_EQ(reply.body.dump(), "{\"detail\":\"joy yetmadi\"}");
}

// header() stops the process with a message containing "sarlavha" when its name or value holds any
// byte above 0x7F; plain ASCII passes through unchanged.
TEST(HeaderDeathTest, NonAsciiNameOrValueIsAFatalStop) {
  EXPECT_EQ(header("Vary", "Origin").value, "Origin");
  EXPECT_DEATH(header("Vary", "Or\xC3\xADgin"), "sarlavha");
  EXPECT_DEATH(header("V\xC3\xA1ry", "Origin"), "sarlavha");
}

}  // namespace
}  // namespace pardex
