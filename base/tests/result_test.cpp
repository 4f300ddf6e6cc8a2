// Result values carry either the value or the error text, never both.
#include "velmora/result.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Result, CarriesValueOrErrorText) {
  Result<std::string> good = std::string("abc");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), "abc");

  Result<std::string> bad = Error{"yo‘q"};
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "yo‘q");

  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error{"failed to write whole buffer"};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "failed to write whole buffer");
}

}  // namespace
}  // namespace velmora
