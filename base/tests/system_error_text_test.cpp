// Error texts of standard error codes; the platform's own texts are checked in
// system_error_text_<platform>_test.cpp.
#include "velmora/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace velmora {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OsError, StandardErrorCodes) {
  EXPECT_EQ(error_code_text(std::error_code(2, std::system_category())), os_error_text(2));
  std::string generic = error_code_text(std::make_error_code(std::errc::file_exists));
  EXPECT_TRUE(ends_with(generic, " (os error " + std::to_string(EEXIST) + ")")) << generic;
  EXPECT_EQ(generic.substr(0, generic.find(" (os error")),
            std::make_error_code(std::errc::file_exists).message());
}

}  // namespace
}  // namespace velmora
