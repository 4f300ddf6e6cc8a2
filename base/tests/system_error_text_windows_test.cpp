// Operating-system error texts on Windows: FormatMessageW's message without its closing line
// break, then " (os error N)"; the failed lookup named in its place; NTSTATUS codes from NTDLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "velmora/system_error_text.h"

namespace velmora {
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

TEST(LastErrorText, SystemMessageWithoutTrailingSpaceThenCode) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  std::string text = last_error_text();
  const std::string suffix = " (os error 2)";
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  char before_suffix = text[text.size() - suffix.size() - 1];
  EXPECT_TRUE(before_suffix != ' ' && before_suffix != '\n' && before_suffix != '\r') << text;
  EXPECT_EQ(text.find("OS Error"), std::string::npos) << text;
}

TEST(LastErrorText, NtStatusCodesComeFromNtdll) {
  // STATUS_ACCESS_DENIED (0xC0000022) with FACILITY_NT_BIT set, a negative 32-bit code. Windows
  // has its message in NTDLL's table; Wine's NTDLL has no message table, so the lookup fails.
  SetLastError(0xC0000022 | 0x10000000);
  std::string text = last_error_text();
  const std::string suffix = " (os error -805306334)";
  bool message = text.size() > suffix.size() &&
                 text.substr(text.size() - suffix.size()) == suffix &&
                 text.find("OS Error") == std::string::npos;
  EXPECT_TRUE(message || text.starts_with("OS Error -805306334 (FormatMessageW() returned error "))
      << text;
  // Only NTDLL's table is asked: 0x10000002 is not ERROR_FILE_NOT_FOUND.
  SetLastError(2);
  std::string file_not_found = last_error_text();
  SetLastError(0x10000002);
  EXPECT_EQ(last_error_text().find(file_not_found.substr(0, file_not_found.find(" (os error"))),
            std::string::npos);
}

TEST(LastErrorText, CodeWithoutMessageNamesTheFormatFailure) {
  // Customer codes (bit 29) have no system message: FormatMessageW fails with
  // ERROR_MR_MID_NOT_FOUND (317).
  SetLastError(0xE000ABCD);
  EXPECT_EQ(last_error_text(), "OS Error -536826931 (FormatMessageW() returned error 317)");
  SetLastError(0x2000ABCD);
  EXPECT_EQ(last_error_text(), "OS Error 536914893 (FormatMessageW() returned error 317)");
}

}  // namespace
}  // namespace velmora
