// Checks of the error texts of failures that tests provoke, in this platform's words. Linux's
// messages are fixed; Windows' differ between its versions and Wine, so there only the
// " (os error N)" end is checked. One implementation per platform.
#pragma once

#include <string>

namespace pardex::testing {

// A directory was to be made where a regular file stands.
void expect_file_in_the_way_text(const std::string& text);

// A directory was to be made inside a regular file.
void expect_directory_inside_a_file_text(const std::string& text);

}  // namespace pardex::testing
