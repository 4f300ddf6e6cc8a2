// Operating-system error texts: the system's message, then " (os error N)".
#include "system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace pardex {
namespace {

// The size check comes first, so the subtraction cannot wrap when end is longer than text.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OsError, SystemMessageThenCode) {
  std::string text = os_error_text(2);
#ifdef _WIN32
  ASSERT_TRUE(ends_with(text, " (os error 2)")) << text;
  // " (os error 2)" is 13 characters long, so this keeps only the system's message.
  std::string message = text.substr(0, text.size() - 13);
  EXPECT_FALSE(message.empty());
  // The message must be trimmed, with no line break or trailing space left before the code.
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), ' ');
  // A code that has no message (Windows reports 317 for the failed lookup, Wine 1813).
  std::string unknown = os_error_text(0x7ffffff0);
  const std::string start = "OS Error 2147483632 (FormatMessageW() returned error ";
  EXPECT_EQ(unknown.substr(0, start.size()), start) << unknown;
  EXPECT_TRUE(ends_with(unknown, ")")) << unknown;
  // At least one character must stand between the prefix and the closing parenthesis: the failed
  // lookup's own error number.
  EXPECT_GT(unknown.size(), start.size() + 1) << unknown;
#else
  EXPECT_EQ(text, "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
#endif
}

TEST(OsError, StandardErrorCodes) {
  // A code in the system category gives the same text as the plain os_error_text path.
  EXPECT_EQ(error_code_text(std::error_code(2, std::system_category())), os_error_text(2));
  std::string generic = error_code_text(std::make_error_code(std::errc::file_exists));
  // The generic-category code must carry the platform's EEXIST value in the suffix, and its
  // message part must equal the code's own message().
  EXPECT_TRUE(ends_with(generic, " (os error " + std::to_string(EEXIST) + ")")) << generic;
  EXPECT_EQ(generic.substr(0, generic.find(" (os error")),
            std::make_error_code(std::errc::file_exists).message());
}

}  // namespace
}  // namespace pardex
