// Plain parts of the application context: versions, URLs, assets, icon decoding.
#include <gtest/gtest.h>

#include "framework/context.h"

using namespace framework;

TEST(SemVerTest, ParsesAndRejects) {
  auto plain = parse_semver("1.1.0");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.value().major, 1u);
  EXPECT_EQ(plain.value().minor, 1u);
  EXPECT_EQ(plain.value().patch, 0u);
  EXPECT_EQ(plain.value().pre_release, "");
  EXPECT_EQ(plain.value().build, "");

  auto full = parse_semver("2.10.3-rc.1+build.7");
  ASSERT_TRUE(full);
  EXPECT_EQ(full.value().pre_release, "rc.1");
  EXPECT_EQ(full.value().build, "build.7");
  EXPECT_EQ(full.value().to_string(), "2.10.3-rc.1+build.7");

  for (const char* bad :
       {"", "1", "1.1", "1.1.0.0", "01.1.0", "1.x.0", "1.1.0-", "1.1.0+", "v1.1.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(ExternalUrlTest, AcceptsAbsoluteUrlsOnly) {
  auto good = external_url("https://kassa.velmora.uz/");
  ASSERT_TRUE(good);
  EXPECT_EQ(good.value().kind, WindowUrl::Kind::External);
  EXPECT_EQ(good.value().text, "https://kassa.velmora.uz/");
  EXPECT_FALSE(external_url("/index.html"));
  EXPECT_FALSE(external_url("kassa.velmora.uz"));
}

TEST(AssetSetTest, LooksUpExactKeys) {
  AssetSet assets;
  assets.add("/index.html", "<p>x</p>\n");
  EXPECT_EQ(assets.get("/index.html"), "<p>x</p>\n");
  EXPECT_EQ(assets.get("index.html"), std::nullopt);
  EXPECT_EQ(assets.get("/INDEX.HTML"), std::nullopt);
  EXPECT_EQ(assets.get(""), std::nullopt);
}

TEST(IconTest, UnreadableBytesGiveNoIcon) {
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_EQ(decode_png_icon({}), std::nullopt);
  EXPECT_EQ(decode_png_icon(garbage), std::nullopt);
}
