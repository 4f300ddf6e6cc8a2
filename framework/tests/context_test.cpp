// Plain parts of the application context: URLs, assets, icon decoding.
#include <gtest/gtest.h>

#include "framework/context.h"

using namespace framework;

// Only absolute URLs are accepted, and their text is kept unchanged; a bare path and a host with
// no scheme are both refused.
TEST(ExternalUrlTest, AcceptsAbsoluteUrlsOnly) {
  auto good = external_url("https://kassa.velmora.uz/");
  ASSERT_TRUE(good);
  EXPECT_EQ(good.value().kind, WindowUrl::Kind::External);
  EXPECT_EQ(good.value().text, "https://kassa.velmora.uz/");
  EXPECT_FALSE(external_url("/index.html"));
  EXPECT_FALSE(external_url("kassa.velmora.uz"));
}

// Keys match exactly: no leading slash is added, case matters, and an empty key finds nothing.
TEST(AssetSetTest, LooksUpExactKeys) {
  AssetSet assets;
  assets.add("/index.html", "<p>x</p>\n");
  EXPECT_EQ(assets.get("/index.html"), "<p>x</p>\n");
  EXPECT_EQ(assets.get("index.html"), std::nullopt);
  EXPECT_EQ(assets.get("/INDEX.HTML"), std::nullopt);
  EXPECT_EQ(assets.get(""), std::nullopt);
}

// Empty input and a few bytes that are not a whole image both give no icon.
TEST(IconTest, UnreadableBytesGiveNoIcon) {
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_EQ(decode_png_icon({}), std::nullopt);
  EXPECT_EQ(decode_png_icon(garbage), std::nullopt);
}
