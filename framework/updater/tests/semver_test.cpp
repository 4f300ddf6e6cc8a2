// Semantic version parsing and precedence.
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Parses text the test expects to be valid. On failure it records a non-fatal failure naming the
// text and returns a default SemVer, so the calling test keeps running instead of aborting.
SemVer parsed(const char* text) {
  auto version = parse_semver(text);
  EXPECT_TRUE(version.ok()) << text;
  return version ? version.value() : SemVer{};
}

TEST(SemVer, ParsesAllParts) {
  // The pre-release part is split on dots into identifiers, and a hyphen stays inside its
  // identifier, so "x-y" remains one entry. The build text after '+' is kept whole, dots included.
  SemVer v = parsed("10.20.3-rc.1.x-y+build.7");
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 20u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v.build, "build.7");
  // The largest value a 64-bit unsigned field can hold is accepted as a major number. One more,
  // 18446744073709551616, appears among the rejected inputs below.
  EXPECT_EQ(parsed("18446744073709551615.0.0").major, 18446744073709551615u);

  SemVer plain = parsed("1.1.0");
  EXPECT_EQ(plain.major, 1u);
  EXPECT_EQ(plain.minor, 1u);
  EXPECT_EQ(plain.patch, 0u);
  EXPECT_TRUE(plain.pre_release.empty());
  EXPECT_EQ(plain.build, "");
}

TEST(SemVer, TextGivesTheVersionBack) {
  // Printing a parsed version must give back the exact input text. "x.01" shows that a leading
  // zero is kept in build metadata, while "1.0.0-01" below shows it is refused in a pre-release
  // identifier.
  for (const char* text : {"1.1.0", "2.10.3-rc.1+build.7", "1.0.0-0.a-b", "0.0.1+x.01"}) {
    EXPECT_EQ(parsed(text).to_string(), text);
  }
}

TEST(SemVer, RejectsMalformedVersions) {
  for (const char* text : {"",
                           "1",
                           "1.0",
                           "1.0.0.0",
                           "v1.0.0",
                           "01.0.0",
                           "1.00.0",
                           "1..0",
                           "1.0.-1",
                           "1.0.0-",
                           "1.0.0-01",
                           "1.0.0-a..b",
                           "1.0.0-a_b",
                           "1.0.0+",
                           "1.0.0+a..b",
                           " 1.0.0",
                           "1.0.0 ",
                           "18446744073709551616.0.0",
                           "1.1",
                           "1.x.0",
                           "1.2.3-\xCE\xB1",
                           "1.2.3+\xCE\xB1",
                           "1.2.3-rc+"}) {
    auto version = parse_semver(text);
    ASSERT_FALSE(version.ok()) << '"' << text << '"';
    // Every rejection carries this phrase, which the updater tests also look for when an endpoint
    // offers a version that is not semver.
    EXPECT_NE(version.error().find("not a semantic version"), std::string::npos);
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each entry is lower than the next one.
  const char* ascending[] = {"0.9.99",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",      "1.0.1",        "1.1.0-0",       "1.1.0",
                             "1.9.0",      "1.10.0",       "2.0.0",         "10.0.0"};
  // Each adjacent pair is checked in both directions, so the order must be strict. For example,
  // "1.0.0-beta.2" ranks below "1.0.0-beta.11" because numeric identifiers compare as numbers, not
  // text. "1.0.0-rc.1" ranks below "1.0.0" because a pre-release ranks below its release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SemVer lower = parsed(ascending[i]);
    SemVer higher = parsed(ascending[i + 1]);
    EXPECT_TRUE(compare_semver(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_semver(higher, lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, EqualityIgnoresBuildMetadata) {
  const std::pair<const char*, const char*> equal[] = {
      {"1.1.0", "1.1.0"}, {"1.1.0+a", "1.1.0+b"}, {"1.1.0-rc.1+x", "1.1.0-rc.1"}};
  // Build metadata never takes part in precedence, so "1.1.0-rc.1+x" equals "1.1.0-rc.1". The
  // updater tests rely on this when "1.1.0+other-build" is not treated as newer than 1.1.0.
  for (auto [a, b] : equal) EXPECT_TRUE(compare_semver(parsed(a), parsed(b)) == 0) << a << " " << b;
  // Numeric identifiers compare as numbers even past 64 bits.
  EXPECT_TRUE(compare_semver(parsed("1.0.0-99999999999999999999"),
                             parsed("1.0.0-100000000000000000000")) < 0);
}

}  // namespace
}  // namespace velmora
