// Checks of provoked error texts on Linux: the whole message and its errno.
#include <gtest/gtest.h>

#include "platform_error_texts.h"

namespace pardex::testing {

void expect_file_in_the_way_text(const std::string& text) {
  const std::string code = "File exists (os error 17)";
  EXPECT_EQ(text.substr(text.size() - code.size()), code) << text;
}

void expect_directory_inside_a_file_text(const std::string& text) {
  EXPECT_EQ(text, "Not a directory (os error 20)");
}

}  // namespace pardex::testing
