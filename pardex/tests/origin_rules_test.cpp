// Origin rules: the full Unicode lower-casing, the wildcard matcher and the allowed-origin
// test over the built-in patterns and patterns from the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/agent_start.h"
#include "http/routes.h"
#include "text/lowercase.h"

namespace pardex {
namespace {

struct LowerCase {
  const char* input;
  const char* expected;
};

TEST(ToLowerFull, MapsEveryCharacterToItsFullLowerCase) {
  const LowerCase cases[] = {
      {"", ""},
      {"HTTP://LocalHost:*", "http://localhost:*"},
      {"http://127.0.0.1:9100", "http://127.0.0.1:9100"},
      {"\u00C0\u00C9\u00DE", "\u00E0\u00E9\u00FE"},  // Latin-1 capitals
      {"\u0100\u0101\u0102", "\u0101\u0101\u0103"},  // alternating capital/small
      {"\u0414\u041E\u041C", "\u0434\u043E\u043C"},  // Cyrillic
      {"\u01C4\u01C5", "\u01C6\u01C6"},              // DZ digraph, title case too
      {"\u212A\u2126", "k\u03C9"},                   // Kelvin and Ohm signs
      {"\u1E9E", "\u00DF"},                          // capital sharp s
      {"\u1C90", "\u10D0"},                          // Georgian Mtavruli
      {"\U00010400", "\U00010428"},                  // Deseret, four bytes
      {"\u0130", "i\u0307"},                         // special casing: i + dot
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"\u00DF\uFB01", "\u00DF\uFB01"},  // already lower case
      {"\xFF"
       "A\xC3",
       "\xFF"
       "a\xC3"},  // bytes that are not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.input), c.expected) << c.input;
  }
}

TEST(ToLowerFull, CapitalSigmaEndingAWordBecomesFinalSigma) {
  const LowerCase cases[] = {
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // at the end of the text
      {"\u039F\u03A3 \u0391", "\u03BF\u03C2 \u03B1"},            // before a space
      {"\u039F\u03A3/uz", "\u03BF\u03C2/uz"},                    // before a slash
      {"\u039F\u03A3.uz", "\u03BF\u03C3.uz"},  // "." is case-ignorable: a cased letter follows
      {"\u039F\u03A3:80", "\u03BF\u03C2:80"},  // ":" too, but digits are not cased
      {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},  // inside a word
      {"\u03A3", "\u03C3"},                          // nothing cased before
      {" \u03A3", " \u03C3"},
      {"\u0391'\u03A3", "\u03B1'\u03C2"},              // case-ignorable apostrophe before
      {"\u0391\u03A3'", "\u03B1\u03C2'"},              // and after, then the end
      {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},  // ignorable, then a cased letter
      {"\u0391\u0301\u03A3", "\u03B1\u0301\u03C2"},    // combining accent skipped
      {"\u02B0\u03A3", "\u02B0\u03C2"},                // modifier letter: cased and case-ignorable
      {"\u03A3\u03A3", "\u03C3\u03C2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.input), c.expected) << c.input;
  }
}

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(WildcardMatch, StarTakesOneOrMoreOfTheSetAndTheWholeTextMustMatch) {
  const MatchCase cases[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"abc", "abc", true},
      {"abc", "abC", false},  // bytes compared exactly
      {"abc", "abcd", false},
      {"*", "", false},  // never an empty run
      {"*", "az09-.", true},
      {"*", "A", false},
      {"*", "a/b", false},
      {"*", "a:b", false},
      {"*", "a_b", false},
      {"*", "*", false},
      {"*", "a\xC3\xA9", false},  // bytes above 127 end the run
      {"a*b", "ab", false},
      {"a*b", "a-b", true},
      {"*x", "xx", true},  // the shortest run first, then longer ones
      {"*.uz", "a.b.uz", true},
      {"*.*", "a.b", true},
      {"*.*", "ab", false},
      {"x*y*z", "x1y2z", true},
      {"x*y*z", "x1y2", false},
      {"*:*", "localhost:80", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

TEST(WildcardMatch, SeveralStarsTryEveryRunLength) {
  const MatchCase cases[] = {
      {"https://*.*.example.com", "https://a.b.example.com", true},
      {"https://*.*.example.com", "https://a.b.c.example.com", true},  // a run takes dots too
      {"https://*.*.example.com", "https://a...example.com", true},
      {"https://*.*.example.com", "https://ab.example.com", false},
      {"https://*.*.example.com", "https://...example.com", false},
      {"https://*.*.example.com", "https://a..example.com", false},
      {"https://*.*.example.com", "https://a.b.example.com/", false},
      {"https://*.*.example.com", "https://a_b.c.example.com", false},
      {"https://*.*.example.com", "https://a.b.example.com.evil", false},
      {"https://*.*.example.com", "https://A.b.example.com", false},  // the matcher sees bytes
      {"https://*.*.example.com", "https://a.\xC3\xA9.example.com", false},
      {"https://*.*.example.com", "", false},
      {"**", "", false},  // two stars need two bytes
      {"**", "a", false},
      {"**", "ab", true},
      {"**", "**", false},
      {"a**b", "axb", false},
      {"a**b", "axyb", true},
      {"*.*", ".", false},
      {"*.*", "..", false},
      {"*.*", "...", true},
      {"*-*", "a-", false},
      {"*-*", "a--", true},
      {"*.*.*", "a.b", false},
      {"*.*.*", "a.b.c", true},
      {"*.*.*", "a..b", false},
      {"http://*:*", "http://localhost:80", true},
      {"http://*:*", "http://localhost:", false},
      {"http://*:*", "http://a:b:c", false},
      {"HTTPS://*", "HTTPS://a", true},
      {"HTTPS://*", "https://a", false},
      {"*", "aB", false},
      {"*\xC3\xA9", "a\xC3\xA9", true},  // bytes above 127 in the pattern are literal
      {"*\xC3\xA9", "\xC3\xA9", false},
      {"\xC3\xA9*.uz", "\xC3\xA9x.uz", true},
      {"a*", "a*", false},
      {"x*y*z*", "xyz1", false},
      {"x*y*z*", "xayazb", true},
      {"x*y*z*", "xayaza", true},  // a later star can take what an earlier literal wanted
      // Patterns longer than 64 bytes, the first "*" at byte 63.
      {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa*.*.example.com",
       "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxy.z.example.com", true},
      {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa*.*.example.com",
       "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxy.z.example.com", false},
      {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa*.*.example.com",
       "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxy.z.example.co", false},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

TEST(WildcardMatch, LongOriginAgainstTwoStars) {
  std::string labels;
  for (int i = 0; i < 32 * 1024; ++i) labels += "a.";
  const std::string pattern = "https://*.*.example.com";
  EXPECT_TRUE(wildcard_match(pattern, "https://" + labels + "example.com"));
  EXPECT_FALSE(wildcard_match(pattern, "https://" + labels + "example.com:1"));
  EXPECT_FALSE(wildcard_match(pattern, "https://a_" + labels + "example.com"));
}

TEST(DefaultOrigins, AreFormedFromTheMakersDomain) {
  EXPECT_EQ(DEFAULT_ORIGINS[0], "https://velmora.uz");
  EXPECT_EQ(DEFAULT_ORIGINS[1], "https://*.velmora.uz");
  EXPECT_EQ(DEFAULT_ORIGINS[2], "http://localhost:*");
  EXPECT_EQ(DEFAULT_ORIGINS[3], "http://127.0.0.1:*");
}

struct OriginCase {
  const char* origin;
  bool allowed;
};

TEST(OriginAllowed, BuiltInPatterns) {
  const std::vector<std::string> patterns(DEFAULT_ORIGINS.begin(), DEFAULT_ORIGINS.end());
  const OriginCase cases[] = {
      {"https://velmora.uz", true},
      {"https://kassa.velmora.uz", true},
      {"https://a.b-c.d.velmora.uz", true},
      {"HTTPS://KASSA.VELMORA.UZ", true},
      {"http://localhost:1420", true},
      {"http://127.0.0.1:9100", true},
      {"http://localhost:abc", true},  // letters are in the wildcard's set
      {"http://LOCALHOST:8080", true},
      {"", false},
      {"null", false},
      {"https://.velmora.uz", false},
      {"https://velmora.uz:443", false},
      {"https://kassa.velmora.uz:8443", false},
      {"http://velmora.uz", false},
      {"http://kassa.velmora.uz", false},
      {"http://localhost", false},
      {"http://localhost:", false},
      {"http://127.0.0.1", false},
      {"https://localhost:1420", false},
      {"https://velmora.uz.example.com", false},
      {"https://evilvelmora.uz", false},
      {"https://kassa_1.velmora.uz", false},
      {"http://localhost:80/", false},
      {"https://velmora.uz/", false},
      {"https://\u0130.velmora.uz", false},  // lower-cases to bytes outside the set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, patterns), c.allowed) << c.origin;
  }
}

TEST(OriginAllowed, PatternsFromTheSettingsAreLowerCasedToo) {
  std::vector<std::string> patterns(DEFAULT_ORIGINS.begin(), DEFAULT_ORIGINS.end());
  patterns.push_back("https://Shop.Example.COM");
  patterns.push_back("http://*.LAN:8080");
  patterns.push_back("https://\u0130zmir.example");         // special casing in a pattern
  patterns.push_back("http://\u039F\u0394\u039F\u03A3:*");  // final sigma before ":"
  patterns.push_back("https://\u212Aassa.example");         // Kelvin sign lower-cases to k
  const OriginCase cases[] = {
      {"https://shop.example.com", true},
      {"HTTPS://SHOP.EXAMPLE.COM", true},
      {"https://shop.example.co", false},
      {"http://printer.lan:8080", true},
      {"http://printer.lan", false},
      {"https://i\u0307zmir.example", true},
      {"https://\u0130ZMIR.example", true},
      {"https://izmir.example", false},
      {"http://\u03BF\u03B4\u03BF\u03C2:8080", true},
      {"http://\u039F\u0394\u039F\u03A3:8080", true},
      {"http://\u03BF\u03B4\u03BF\u03C3:8080", false},  // medial sigma differs
      {"https://kassa.example", true},
      {"https://velmora.uz", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, patterns), c.allowed) << c.origin;
  }
}

TEST(OriginAllowed, EmptyOriginOnlyWithAnEmptyPatternAndNothingWithoutPatterns) {
  std::vector<std::string> patterns(DEFAULT_ORIGINS.begin(), DEFAULT_ORIGINS.end());
  EXPECT_FALSE(origin_allowed("", patterns));
  patterns.push_back("");
  EXPECT_TRUE(origin_allowed("", patterns));
  EXPECT_FALSE(origin_allowed("https://velmora.uz", {}));
}

}  // namespace
}  // namespace pardex
