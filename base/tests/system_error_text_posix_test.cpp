// Operating-system error texts on Linux: strerror's message, then " (os error N)".
#include <gtest/gtest.h>

#include <string>

#include "velmora/system_error_text.h"

namespace velmora {
namespace {

TEST(OsError, SystemMessageThenCode) {
  std::string text = os_error_text(2);
  EXPECT_EQ(text, "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace velmora
