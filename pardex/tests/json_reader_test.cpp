// The JSON reader: number kinds, strings, repeated keys, nesting, and the exact error texts with
// line and column; the UTF-8 check in front of it and the text helpers.
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "text/text.h"

namespace pardex {
namespace {

// Parses text that must be valid; on failure it records a test failure and returns a default Json
// so the test can go on.
Json parsed(std::string_view text) {
  Result<Json> result = parse_json(text);
  EXPECT_TRUE(result.ok()) << "text: " << text << " error: " << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : Json();
}

// The error text, or "parsed: " and the dump when parsing works, so an unexpected success shows
// its value in the failure message.
std::string error_of(std::string_view text) {
  Result<Json> result = parse_json(text);
  return result.ok() ? "parsed: " + result.value().dump() : result.error();
}

// The kinds follow this rule: digits with no sign, fraction or exponent that fit in 64 unsigned
// bits are number_unsigned, a minus sign within the signed 64-bit range gives number_integer, and
// any fraction, exponent or integer beyond those ranges, such as 2^64 or -2^63-1, gives
// number_float.
TEST(JsonReader, NumberKinds) {
  using Kind = Json::value_t;
  struct Case {
    const char* text;
    Kind kind;
    double value;  // compared as a double; integers below are exact in a double or checked apart
  };
  const Case cases[] = {
      {"0", Kind::number_unsigned, 0},
      {"42", Kind::number_unsigned, 42},
      {"18446744073709551616", Kind::number_float, 18446744073709551616.0},
      {"-1", Kind::number_integer, -1},
      {"-9223372036854775809", Kind::number_float, -9223372036854775809.0},
      {"1.0", Kind::number_float, 1.0},
      {"1e2", Kind::number_float, 100.0},
      {"1E+2", Kind::number_float, 100.0},
      {"-2.5e-3", Kind::number_float, -0.0025},
      {"0.1", Kind::number_float, 0.1},
      {"1765300123.456789", Kind::number_float, 1765300123.456789},
      {"1.7976931348623157e308", Kind::number_float, std::numeric_limits<double>::max()},
      // Correct rounding at the bottom of the range and for long digit strings.
      {"2.4703282292062328e-324", Kind::number_float, std::numeric_limits<double>::denorm_min()},
      {"0.30000000000000000000000000000000000000001", Kind::number_float, 0.3},
      {"9007199254740993.0", Kind::number_float, 9007199254740992.0},
      // Below the range of a double the nearest double is zero.
      {"1e-400", Kind::number_float, 0.0},
      {"0e999999999999999999999", Kind::number_float, 0.0},
  };
  // Every kind is compared through get<double>, so each expected value here must be exact as a
  // double.
  for (const Case& c : cases) {
    Json value = parsed(c.text);
    EXPECT_EQ(value.type(), c.kind) << c.text;
    EXPECT_EQ(value.get<double>(), c.value) << c.text;
  }

  // Beyond the range either way, however the digits place the decimal point.
  EXPECT_EQ(parsed("0." + std::string(400, '0') + "1e50").get<double>(), 0.0);
  // A 1 and 400 zeros is 1e400, and e-50 leaves 1e350, still above the largest double, about
  // 1.8e308, so it fails where the tiny value above became zero; column 405 is the last character,
  // 1 + 400 + 4 characters long.
  EXPECT_EQ(error_of("1" + std::string(400, '0') + "e-50"),
            "number out of range at line 1 column 405");

  // The largest unsigned 64-bit value is still exact as number_unsigned.
  EXPECT_EQ(parsed("18446744073709551615").get<std::uint64_t>(),
            std::numeric_limits<std::uint64_t>::max());
  // The most negative signed 64-bit value stays an integer although its magnitude, 2^63, does not
  // fit as a positive signed value.
  Json most_negative = parsed("-9223372036854775808");
  EXPECT_EQ(most_negative.type(), Kind::number_integer);
  EXPECT_EQ(most_negative.get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());

  // "-0" is not a negative integer: it is the double negative zero.
  for (const char* text : {"-0", "-1e-400"}) {
    // Both texts must come back as a float with the sign bit set, which a plain equality with 0.0
    // would not show.
    Json zero = parsed(text);
    EXPECT_EQ(zero.type(), Kind::number_float) << text;
    EXPECT_TRUE(std::signbit(zero.get<double>())) << text;
  }
}

TEST(JsonReader, StringsAndWhiteSpace) {
  EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t")").get<std::string>(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(parsed(R"("\u00e9\u2018\uD83D\uDE00")").get<std::string>(), "é‘\xF0\x9F\x98\x80");
  // The expected string is built with a length of 3, since a plain literal would end at the NUL;
  // the escape keeps an embedded NUL.
  EXPECT_EQ(parsed(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ(parsed("\"yo‘q \x7F/\"").get<std::string>(), "yo‘q \x7F/");
  EXPECT_EQ(parsed(" \t\r\n[ true , false,null ] \n\t").dump(), "[true,false,null]");
}

// A repeated key keeps the place it had when first seen but takes the value given last.
TEST(JsonReader, RepeatedKeyTakesLaterValueInEarlierPlace) {
  Json small = parsed(R"({"a": 1, "b": 2, "a": {"c": 3}})");
  EXPECT_EQ(small.dump(), R"({"a":{"c":3},"b":2})");

  // Enough keys for the reader to index them; repeats of the first and the last key.
  std::string text = "{";
  // The expected dump keeps 100 members in first-seen order, with only k0 and k99 carrying the
  // values of their repeats.
  std::string expected = "{";
  for (int i = 0; i < 100; ++i) {
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    expected += "\"k" + std::to_string(i) + "\":" +
                std::to_string(i == 0    ? 1000
                               : i == 99 ? 1099
                                         : i) +
                (i == 99 ? "}" : ",");
  }
  // The two repeats come after all 100 keys, so the size must stay 100.
  text += R"("k0": 1000, "k99": 1099})";
  Json big = parsed(text);
  EXPECT_EQ(big.size(), 100u);
  EXPECT_EQ(big.dump(), expected);
}

// Both arrays and objects allow 127 levels; the 128th opening fails, and the column points at that
// opening character.
TEST(JsonReader, NestingLimit) {
  for (char open : {'[', '{'}) {
    // Levels of containers around a single 0; the object form nests as {"a": ... } at each level.
    auto nested = [open](int levels) {
      std::string text;
      for (int i = 0; i < levels; ++i) text += open == '[' ? "[" : "{\"a\":";
      text += "0";
      for (int i = 0; i < levels; ++i) text += open == '[' ? "]" : "}";
      return text;
    };
    EXPECT_TRUE(parse_json(nested(127)).ok()) << open;
    const std::string deeper = nested(128);
    // find_last_of gives the 0-based index of the 128th opening, and +1 turns it into the 1-based
    // column; for arrays that is column 128.
    const std::size_t column = deeper.find_last_of(open) + 1;
    EXPECT_EQ(error_of(deeper),
              "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
  // A nesting bomb stops at the limit instead of exhausting the stack.
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Columns are 1-based at the character that fails, while EOF errors point at the last character
// read, so an empty text gives column 0; lines count by "\n"; a byte-order mark, form feed and
// comments are refused; a number out of range points at its last digit; the UTF-8 error has no
// position.
TEST(JsonReader, ErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"x", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {R"({"a":1,b:2})", "key must be a string at line 1 column 8"},
      {"['a']", "expected value at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"NaN", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "invalid unicode code point at line 1 column 13"},
      {R"("\ud800\ud800")", "invalid unicode code point at line 1 column 13"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1ex]", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {std::string(400, '9'), "number out of range at line 1 column 400"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"/* c */ 1", "expected value at line 1 column 1"},
      {"[1] // c", "trailing characters at line 1 column 5"},
      {"[1]\n[2]", "trailing characters at line 2 column 1"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"\"\xFF\"", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << "text: " << c.text;
}

// Each valid input comes back byte for byte, and is_valid_utf8 agrees with utf8_text on every
// case.
TEST(Utf8Text, RefusesInvalidBytes) {
  for (const std::string valid : {"", "yo‘q", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x7F"}) {
    Result<std::string> text = utf8_text(valid);
    ASSERT_TRUE(text.ok()) << valid;
    EXPECT_EQ(text.value(), valid);
    EXPECT_TRUE(is_valid_utf8(valid));
  }
  const std::string invalid[] = {
      "\xFF",               // never a UTF-8 byte
      "a\x80",              // stray continuation byte
      "\xC0\x80",           // overlong NUL
      "\xE0\x80\xAF",       // overlong "/"
      "\xED\xA0\x80",       // surrogate U+D800
      "\xF4\x90\x80\x80",   // above U+10FFFF
      "\xE2\x80",           // cut at the end
      "\xE2\x80x",          // cut by an ASCII byte
      "{\"a\": \"\xE9\"}",  // Latin-1 text that would be valid JSON
  };
  // Every invalid form gets the same fixed text, with no position.
  for (const std::string& bytes : invalid) {
    Result<std::string> text = utf8_text(bytes);
    ASSERT_FALSE(text.ok()) << bytes;
    EXPECT_EQ(text.error(), "stream did not contain valid UTF-8");
    EXPECT_FALSE(is_valid_utf8(bytes));
  }
}

// cut_text keeps at most the given count of code points and never splits a multi-byte sequence.
TEST(CutText, CountsCharactersNotBytes) {
  EXPECT_EQ(cut_text("abc", 2), "ab");
  EXPECT_EQ(cut_text("o‘chdi", 2), "o‘");
  EXPECT_EQ(cut_text("o‘chdi", 6), "o‘chdi");
  // A four-byte sequence counts as one character.
  EXPECT_EQ(cut_text("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(cut_text("", 3), "");

  // "ш" takes two bytes in UTF-8, so 130 of them make 260 bytes; the cut with no count keeps the
  // first 240 bytes, here 120 whole characters.
  std::string long_text;
  for (int i = 0; i < 130; ++i) long_text += "ш";
  const std::string cut = cut_text(long_text);
  EXPECT_EQ(cut.size(), 240u);
  EXPECT_EQ(cut, long_text.substr(0, 240));
}

}  // namespace
}  // namespace pardex
