// Whole-file reads and writes of raw bytes, with the operating system's error text on failure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "result.h"

namespace pardex {

// The whole content of a file opened for reading only.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates the file or cuts an existing one to length zero, then writes every byte.
Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// The error text of a failed file-system call: the system's message, " (os error N)".
std::string file_error_text(const std::error_code& error);

}  // namespace pardex
