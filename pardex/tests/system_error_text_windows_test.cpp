// Operating-system error texts on Windows: FormatMessageW's message without its closing line
// break, then " (os error N)"; the failed lookup named in its place.
#include <gtest/gtest.h>

#include <string>

#include "system_error_text.h"

namespace pardex {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OsError, SystemMessageThenCode) {
  std::string text = os_error_text(2);
  ASSERT_TRUE(ends_with(text, " (os error 2)")) << text;
  std::string message = text.substr(0, text.size() - 13);
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), ' ');
  // A code that has no message (Windows reports 317 for the failed lookup, Wine 1813).
  std::string unknown = os_error_text(0x7ffffff0);
  const std::string start = "OS Error 2147483632 (FormatMessageW() returned error ";
  EXPECT_EQ(unknown.substr(0, start.size()), start) << unknown;
  EXPECT_TRUE(ends_with(unknown, ")")) << unknown;
  EXPECT_GT(unknown.size(), start.size() + 1) << unknown;
}

}  // namespace
}  // namespace pardex
