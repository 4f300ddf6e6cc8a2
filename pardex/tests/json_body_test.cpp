// Request bodies read as JSON objects: the empty body, the error texts, reading once.
#include "json/json_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_request.h"

namespace pardex {
namespace {

// Opening brackets followed by as many closing ones, an array nested depth levels deep; depth 2
// gives "[[]]".
std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One failing body and the error it must give; whole is false where the test leaves the column
// number open and compares only the start.
struct BodyErrorCase {
  std::string name;
  std::string body;
  std::string error_start;  // the error text, or its start when `whole` is false
  bool whole = true;
};

// Every request made here shares the given exchange, so a test can count the body reads of several
// requests together.
HttpRequest post(const std::string& body, const std::shared_ptr<testing::FakeExchange>& exchange) {
  return testing::fake_request("POST", "/offline/keep", {}, exchange, body);
}

// Syntax errors keep the JSON reader's text with its line and column, valid JSON that is not an
// object gets the fixed object text with no position, and bytes that are not UTF-8 get the UTF-8
// text with no position, even where the rest would be valid JSON.
TEST(ReadJsonBody, ErrorTexts) {
  const BodyErrorCase cases[] = {
      {"blanks", "   ", "EOF while parsing a value at line 1 column 3"},
      {"not json", "x", "expected value at line 1 column 1"},
      {"trailing characters", "{} x", "trailing characters at line 1 column 4"},
      {"array", "[]", "obyekt kerak"},
      {"number", "5", "obyekt kerak"},
      {"null", "null", "obyekt kerak"},
      {"string", "\"x\"", "obyekt kerak"},
      {"trailing comma", "{\"a\":1,}", "trailing comma at line 1 column ", false},
      {"127 nested arrays parse", nested_arrays(127), "obyekt kerak"},
      {"128 nested arrays", nested_arrays(128), "recursion limit exceeded at line 1 column ",
       false},
      {"latin-1 text", "{\"a\": \"caf\xe9\"}", "stream did not contain valid UTF-8"},
      {"cut sequence", "{\"a\": \"\xe2\x80\"}", "stream did not contain valid UTF-8"},
  };
  // Each case gets a fresh exchange and request, so nothing read in one case shows in the next.
  for (const BodyErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto exchange = std::make_shared<testing::FakeExchange>();
    HttpRequest request = post(c.body, exchange);
    Result<Json> body = read_json_body(request);
    ASSERT_FALSE(body.ok());
    if (c.whole) {
      EXPECT_EQ(body.error(), c.error_start);
    } else {
      EXPECT_EQ(body.error().substr(0, c.error_start.size()), c.error_start) << body.error();
    }
  }
}

// An empty body is not an error: it reads as an empty object.
TEST(ReadJsonBody, EmptyBodyIsEmptyObjectAndObjectsComeBackWhole) {
  auto exchange = std::make_shared<testing::FakeExchange>();
  HttpRequest empty = post("", exchange);
  Result<Json> nothing = read_json_body(empty);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_EQ(nothing.value(), Json::object());

  // 126 arrays inside the object make 127 levels, the deepest allowed.
  std::string deep = "{\"z\": 1, \"a\": " + nested_arrays(126) + ", \"z\": \"yo‘q 😀\"}";
  // The second request reuses the exchange, which is why the read count below is 2 and not 1.
  HttpRequest request = post(deep, exchange);
  Result<Json> body = read_json_body(request);
  ASSERT_TRUE(body.ok()) << body.error();
  ASSERT_TRUE(body.value().is_object());
  // The repeated key "z" leaves two members: it stays first in order but holds the later string
  // value.
  ASSERT_EQ(body.value().size(), 2u);
  EXPECT_EQ(body.value().begin().key(), "z");
  EXPECT_EQ(body.value()["z"], "yo‘q 😀");
  // Each call reads its request's body once.
  EXPECT_EQ(exchange->body_reads, 2);
}

// A failing read_body passes its error text through unchanged, and read_json_body calls it only
// once, with no retry.
TEST(ReadJsonBody, ReadFailureGivesTheReadsText) {
  int reads = 0;
  // Built by hand rather than with the fake exchange, so the test owns the body reader and its
  // counter.
  HttpRequest request;
  request.method = "POST";
  request.target = "/print";
  request.read_body = [&reads]() -> Result<std::string> {
    ++reads;
    return Error{"Connection reset by peer (os error 104)"};
  };
  Result<Json> body = read_json_body(request);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "Connection reset by peer (os error 104)");
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace pardex
