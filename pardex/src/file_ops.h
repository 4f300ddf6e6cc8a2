// File operations of the agent's data directory whose failures carry the operating system's
// error text (system_error_text.h). One implementation per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base_names.h"

namespace pardex {

// Creates the directory and every missing parent; a directory that exists is fine.
Status make_directories(const std::filesystem::path& dir);

// The platform's steps of make_directories (make_directories.cpp): creating one directory, and
// asking whether a directory stands under a name.
struct DirectoryAttempt {
  bool made = false;
  bool parent_missing = false;  // failed because a directory above it does not exist
  int error_code = 0;           // the platform's code (os_error_text) when not made
};
DirectoryAttempt make_directory(const std::filesystem::path& dir);
bool is_existing_directory(const std::filesystem::path& path);

// Creates the file or cuts an existing one to length zero, then writes all bytes. With
// flush_to_disk the bytes are on the disk before this returns.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes,
                        bool flush_to_disk);

// Renames a file in one step, replacing a file of the new name should one exist.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes one file (never a directory).
Status remove_file(const std::filesystem::path& file);

// True when the file system reports that something exists under the name.
bool path_exists(const std::filesystem::path& path);

// The whole content of a file.
Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace pardex
