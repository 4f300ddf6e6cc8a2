// The pyjson writer: separators, key order, string escapes and the fixed number forms.
#include "pardex/pyjson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base_names.h"

namespace pardex {
namespace {

// Assigns each pair in turn into an empty object, so the writer sees the keys in the order listed;
// the tests below rely on the writer keeping that order rather than sorting.
Json object_of(std::initializer_list<std::pair<const char*, Json>> pairs) {
  Json object = Json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

// The second argument of dumps is the ensure_ascii flag. Entries are joined by ", " and keys by ":
// ", and empty containers print with no blank inside.
TEST(Pyjson, ContainersUseCommaBlankAndColonBlankInInsertionOrder) {
  EXPECT_EQ(pyjson::dumps(Json::object(), true), "{}");
  EXPECT_EQ(pyjson::dumps(Json::array(), true), "[]");
  EXPECT_EQ(pyjson::dumps(object_of({{"receipts", Json::array()}}), true), "{\"receipts\": []}");

  // A string, two unsigned integers and a null in one object, each of which must stay in its
  // listed place with its own form.
  Json reply = object_of({{"status", "ok"},
                          {"navbatda", std::uint64_t{0}},
                          {"printer", nullptr},
                          {"versiya", std::uint64_t{2}}});
  EXPECT_EQ(pyjson::dumps(reply, true),
            "{\"status\": \"ok\", \"navbatda\": 0, \"printer\": null, \"versiya\": 2}");

  // Keys are not sorted: "z" written before "a".
  Json nested = object_of({{"z", Json::array({true, false, nullptr, Json::array()})},
                           {"a", object_of({{"b", Json::object()}})}});
  // The content is plain ASCII, so passing false here gives the same separators and order as true
  // would.
  EXPECT_EQ(pyjson::dumps(nested, false), "{\"z\": [true, false, null, []], \"a\": {\"b\": {}}}");
}

TEST(Pyjson, StringEscapes) {
  struct Case {
    std::string text;
    bool ensure_ascii;
    std::string expected;
  };
  const Case cases[] = {
      {"yo‘q", true, "\"yo\\u2018q\""},
      {"é", true, "\"\\u00e9\""},
      {"\xF0\x9F\x98\x80", true, "\"\\ud83d\\ude00\""},
      {"\xEF\xBF\xBF", true, "\"\\uffff\""},
      {"\xF4\x8F\xBF\xBF", true, "\"\\udbff\\udfff\""},
      {"yo‘q é \xF0\x9F\x98\x80", false, "\"yo‘q é \xF0\x9F\x98\x80\""},
      {"a/b\x7F", true, "\"a/b\x7F\""},
      {"a/b\x7F", false, "\"a/b\x7F\""},
      {"\t\x01\x1B\x1F", false, "\"\\t\\u0001\\u001b\\u001f\""},
      {std::string("\0", 1), true, "\"\\u0000\""},
      {"\b\f\n\r", true, "\"\\b\\f\\n\\r\""},
      {"back\\slash \"quoted\"", false, "\"back\\\\slash \\\"quoted\\\"\""},
      // Escapes between multi-byte characters keep both neighbours whole.
      {"‘\n’", true, "\"\\u2018\\n\\u2019\""},
      {"‘\n’", false, "\"‘\\n’\""},
      {"", true, "\"\""},
  };
  // out starts empty, so the expected text is exactly what one call appends; the message prints
  // the input and the flag of the failing row.
  for (const Case& c : cases) {
    std::string out;
    pyjson::write_string(out, c.ensure_ascii, c.text);
    EXPECT_EQ(out, c.expected) << "text: " << c.text << " ensure_ascii: " << c.ensure_ascii;
  }
}

// Keys pass through the same escaping as values, so ensure_ascii changes the key text too.
TEST(Pyjson, KeysAreEscapedLikeValues) {
  Json reply = object_of({{"o‘chdi", "yo‘q"}});
  EXPECT_EQ(pyjson::dumps(reply, true), "{\"o\\u2018chdi\": \"yo\\u2018q\"}");
  EXPECT_EQ(pyjson::dumps(reply, false), "{\"o‘chdi\": \"yo‘q\"}");
}

// write_fragment takes the flag first and writes no quotes. Both calls append after the existing
// "x", so the result is "x", then the escaped copy, then the raw one.
TEST(Pyjson, FragmentAppendsAndEscapesOnlyAboveAscii) {
  std::string out = "x";
  pyjson::write_fragment(true, out, "a‘b");
  pyjson::write_fragment(false, out, "a‘b");
  EXPECT_EQ(out, "xa\\u2018ba‘b");

  // A stray byte (never in the agent's values) still gives ASCII text, one replacement each.
  std::string stray;
  pyjson::write_fragment(true, stray, "a\xFF\xE2\x80");
  EXPECT_EQ(stray, "a\\ufffd\\ufffd\\ufffd");
}

// Integers print in plain decimal across the whole unsigned 64-bit range and down to the signed
// minimum, with no ".0" and no exponent.
TEST(Pyjson, Integers) {
  EXPECT_EQ(pyjson::dumps(Json(std::uint64_t{0}), true), "0");
  EXPECT_EQ(pyjson::dumps(Json(std::numeric_limits<std::uint64_t>::max()), true),
            "18446744073709551615");
  EXPECT_EQ(pyjson::dumps(Json(std::numeric_limits<std::int64_t>::min()), true),
            "-9223372036854775808");
  EXPECT_EQ(pyjson::dumps(Json(std::int64_t{-1}), true), "-1");
  // A signed value that happens to be non-negative is still written as a plain integer.
  EXPECT_EQ(pyjson::dumps(Json(std::int64_t{100}), true), "100");
}

// A whole value keeps ".0". Values from 1e-5 up to just below 1e16 are written positionally, and
// outside that range in e-notation with no leading zeros in the exponent ("1e+16", "1e-6"). The
// digits are the shortest that give the value back, -0.0 keeps its sign, and NaN and both
// infinities become null.
TEST(Pyjson, Doubles) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1765300123.0, "1765300123.0"},
      {1765300123.456789, "1765300123.456789"},
      {1e16, "1e+16"},
      {1.2345e16, "1.2345e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {1e100, "1e+100"},
      {-1e100, "-1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {0.00001234, "0.00001234"},
      {0.000001, "1e-6"},
      {0.00000015, "1.5e-7"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  // Every row goes through dumps with ensure_ascii true; the message names the value of the
  // failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(pyjson::dumps(Json(c.value), true), c.expected) << "value " << c.value;
  }
}

}  // namespace
}  // namespace pardex
