// Strict base64 of POST /print: the character filter, then the RFC 4648 rules.
#include "base_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "every_byte.h"

namespace pardex {
namespace {

struct DecodeCase {
  const char* text;                  // after filtering
  std::optional<std::string> bytes;  // none: rejected
};

TEST(Base64, DecodesOrRejectsByTheStrictRules) {
  const DecodeCase cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"Zm9vYg==", std::string("foob")},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      // padding is required
      {"Zg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zm9vYg", std::nullopt},
      // a single data character in the last group, with or without padding
      {"Z", std::nullopt},
      {"Z===", std::nullopt},
      {"Zm9vY===", std::nullopt},
      // "=" only at the very end, never first or second of a group, only "=" after it
      {"=", std::nullopt},
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm8=Zm9v", std::nullopt},
      {"Zg=A", std::nullopt},
      {"Z=g=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Zg======", std::nullopt},
      // leftover bits must be zero
      {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},
      {"Zm+=", std::nullopt},
      // not a multiple of four
      {"Zm9vY", std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << "text: " << c.text;
  }
}

TEST(Base64, FilterKeepsOnlyAlphabetAndPadding) {
  // Blanks, line breaks, URL-safe characters and non-ASCII characters are dropped, not
  // translated.
  EXPECT_EQ(filter_base64_chars("Zm 9v\r\nYm\tFy"), "Zm9vYmFy");
  EXPECT_EQ(filter_base64_chars("Zm9v-_Yg==\xc2\xa0\xe2\x80\x98"), "Zm9vYg==");
  EXPECT_EQ(filter_base64_chars("a.b,c;d:e!f\"g"), "abcdefg");
  EXPECT_EQ(filter_base64_chars(" \n\t"), "");

  // So a text with line breaks decodes as if they were not there, and a URL-safe text with
  // "-" or "_" loses those characters (here leaving a length that is rejected).
  EXPECT_EQ(decode_base64_strict(filter_base64_chars("Zm9v\nYmFy\n")), std::string("foobar"));
  EXPECT_EQ(decode_base64_strict(filter_base64_chars("-_8=")), std::nullopt);
  EXPECT_EQ(decode_base64_strict(filter_base64_chars("+/8=")), std::string("\xfb\xff", 2));
}

TEST(Base64, DecodesEveryByteValue) {
  EXPECT_EQ(decode_base64_strict(testing::kEveryByteBase64), testing::every_byte());
}

}  // namespace
}  // namespace pardex
