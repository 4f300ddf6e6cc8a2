// File operations of the agent's data directory whose failures carry the operating system's
// error text (os_error.h). One implementation per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace pardex {

// Creates the directory and every missing parent; a directory that exists is fine.
Status make_directories(const std::filesystem::path& dir);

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
