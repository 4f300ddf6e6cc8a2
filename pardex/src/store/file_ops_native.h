// The two steps of write_file_atomically that each platform file provides to the portable
// code in file_ops.cpp.
#pragma once

#include <filesystem>
#include <string_view>

#include "base_names.h"

namespace pardex {

// Creates the file or cuts an existing one to length zero, then writes all bytes; they are on
// the disk before this returns.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Renames a file within its directory in one step, replacing a file of the new name should one
// exist; the rename is on the disk before this returns.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pardex
