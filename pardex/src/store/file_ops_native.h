// The steps of write_file_atomically and make_directories that each platform file provides to
// the portable code in file_ops.cpp and make_directories.cpp.
#pragma once

#include <filesystem>
#include <string_view>

#include "base_names.h"

namespace pardex {

// Creates the file or cuts an existing one to length zero, then writes all bytes; they are on
// the disk before this returns.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Renames a file within its directory in one step, replacing a file of the new name should one
// exist.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the directory's entries on the disk: the names that renames and new directories gave
// it since. Where the platform's rename and directory creation are on the disk when they
// return, there is nothing to do.
Status flush_directory(const std::filesystem::path& dir);

// Removes an empty directory.
Status remove_directory(const std::filesystem::path& dir);

}  // namespace pardex
