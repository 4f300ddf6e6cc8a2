// The socket-free parts of the HTTP wire format: the Date form, TE preferences, framing.
#include "http/http_wire.h"

#include <gtest/gtest.h>

namespace pardex {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Each pair maps whole seconds since the Unix epoch to the exact text imf_fixdate must give, so
// the weekday, the leap-year rule and the far end of the range are all checked against fixed
// strings.
TEST(HttpWire, ImfFixdateOfKnownInstants) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},          {1797084152, "Sat, 12 Dec 2026 14:02:32 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},  {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
      {1719792000, "Mon, 01 Jul 2024 00:00:00 GMT"},
  };
  for (const auto& [unix_seconds, text] : cases) {
    EXPECT_EQ(imf_fixdate(system_clock::time_point(seconds(unix_seconds))), text);
  }
  // Parts of a second do not show.
  EXPECT_EQ(imf_fixdate(system_clock::time_point(seconds(0)) + std::chrono::milliseconds(999)),
            "Thu, 01 Jan 1970 00:00:00 GMT");
}

// The cases fix the rules of preferred_coding: the higher q wins and a tie keeps the earlier
// entry; names and the q parameter match in any case, with blanks around ";"; q=0, a q above 1 or
// an unreadable q drops that entry; unknown codings and empty list items are skipped; none means
// neither chunked nor identity is left.
TEST(HttpWire, PreferredCodingOfTeValues) {
  const std::vector<std::pair<std::string, CodingWish>> cases = {
      {"", CodingWish::none},
      {"trailers", CodingWish::none},
      {"gzip, deflate;q=0.5", CodingWish::none},
      {"chunked", CodingWish::chunked},
      {"Identity", CodingWish::identity},
      {"chunked;q=0.5, identity;q=0.8", CodingWish::identity},
      {"identity;q=0.8, chunked;q=0.81", CodingWish::chunked},
      {"identity, chunked", CodingWish::identity},
      {"chunked;q=0", CodingWish::none},
      {"chunked;q=0.000, identity;q=0.001", CodingWish::identity},
      {"chunked ; Q=1.0", CodingWish::chunked},
      {"chunked;q=2", CodingWish::none},
      {"chunked;q=abc, identity;q=0.1", CodingWish::identity},
      {" , ,chunked", CodingWish::chunked},
  };
  for (const auto& [values, wish] : cases) {
    EXPECT_EQ(preferred_coding(values), wish) << values;
  }
}

// A fixed time at the epoch makes the Date field predictable, so whole reply texts can be
// compared.
TEST(HttpWire, ReplyTextForOddStatuses) {
  const auto now = system_clock::time_point(seconds(0));
  std::string out;
  // A default ReplyFraming gives an HTTP/1.1 reply framed by Content-Length, and a status with no
  // known phrase gets "Unknown".
  append_reply(out, ReplyFraming{}, HttpReply{299, {}, "ab"}, now);
  EXPECT_EQ(out,
            "HTTP/1.1 299 Unknown\r\nServer: pardex\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n"
            "Content-Length: 2\r\n\r\nab");
  out.clear();
  // With these framing values the expected text is an HTTP/1.0 head alone: the reply's own headers
  // follow Server and Date, Content-Length still counts the three body bytes, the body is not
  // written and no chunked framing appears.
  ReplyFraming head{0, true, CodingWish::chunked};
  append_reply(out, head, HttpReply{100, {{"X", "y"}}, "abc"}, now);
  EXPECT_EQ(out,
            "HTTP/1.0 100 Continue\r\nServer: pardex\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n"
            "X: y\r\nContent-Length: 3\r\n\r\n");
  out.clear();
  // A chunked reply without body bytes still ends with the last chunk.
  append_reply(out, ReplyFraming{1, false, CodingWish::chunked}, HttpReply{200, {}, ""}, now);
  // Only the text from Transfer-Encoding on is compared, so the head fields before it are not
  // pinned by this case.
  EXPECT_EQ(out.substr(out.find("Transfer")), "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
}

}  // namespace
}  // namespace pardex
