// Checks of provoked error texts on Windows: the error code at the end (ERROR_ALREADY_EXISTS).
#include <gtest/gtest.h>

#include "platform_error_texts.h"

namespace pardex::testing {

void expect_file_in_the_way_text(const std::string& text) {
  const std::string code = " (os error 183)";
  EXPECT_EQ(text.substr(text.size() - code.size()), code) << text;
}

void expect_directory_inside_a_file_text(const std::string& text) {
  EXPECT_NE(text.find(" (os error 183)"), std::string::npos) << text;
}

}  // namespace pardex::testing
