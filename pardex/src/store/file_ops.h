// File operations of the agent's data directory whose failures carry the operating system's
// error text (system_error_text.h). One implementation per platform.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base_names.h"

namespace pardex {

// A file name in the platform's own form: bytes, or UTF-16 on Windows.
using FileName = std::filesystem::path::string_type;
using FileNameView = std::basic_string_view<FileName::value_type>;

// Creates the directory and every missing parent; a directory that exists is fine. Each
// directory made is on the disk before this returns (its parent flushed): a file written into
// it then survives a power cut with it. A directory whose parent cannot be flushed is removed
// again and the call fails, so that the next call makes it anew.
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

// What write_file_atomically leaves behind when it fails.
enum class OnFailure {
  KeepTemporary,    // the temporary file stays, for the next write of the name to reuse
  RemoveTemporary,  // the temporary file goes; a target renamed but not flushed stays
  // Nothing of this write stays: a target renamed but not flushed goes too. When it cannot be
  // removed, the write stands and is reported as done, as it is found under `target`.
  RemoveWritten,
};

// Writes the bytes to `temporary` (created, or cut to length zero), flushes them to the disk,
// renames the file to `target`, replacing a file of that name, and makes the rename itself
// durable. On success the new content is found under `target`, also after a power cut, and
// a reader never meets it half-written.
Status write_file_atomically(const std::filesystem::path& temporary,
                             const std::filesystem::path& target, std::string_view bytes,
                             OnFailure on_failure);

// Deletes one file (never a directory).
Status remove_file(const std::filesystem::path& file);

// True when the file system reports that something exists under the name.
bool path_exists(const std::filesystem::path& path);

// The whole content of a file.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// An open directory whose files are listed, read and deleted by their names alone, relative to
// the open directory where the platform allows. Closed when destroyed.
struct DirectoryState;
void close_directory(DirectoryState* state);
struct OpenDirectory {
  std::filesystem::path path;
  std::unique_ptr<DirectoryState, void (*)(DirectoryState*)> state{nullptr, close_directory};
};

Result<OpenDirectory> open_directory(const std::filesystem::path& dir);

// The names of the directory's entries that `keep` accepts, in listing order, without "." and
// "..". The entry's type is not looked at. A listing that fails part-way ends there.
std::vector<FileName> list_file_names(OpenDirectory& dir, bool (*keep)(FileNameView name));

Result<std::string> read_whole_file(const OpenDirectory& dir, const FileName& name);
Status remove_file(const OpenDirectory& dir, const FileName& name);

// Whether the name's extension is exactly `extension` (ASCII, compared as it stands): the text
// after the name's last ".", when that "." is not the name's first character.
template <class Char>
bool has_extension(std::basic_string_view<Char> name, std::string_view extension) {
  const auto dot = name.rfind(Char('.'));
  if (dot == std::basic_string_view<Char>::npos || dot == 0) return false;
  const std::basic_string_view<Char> tail = name.substr(dot + 1);
  if (tail.size() != extension.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] != static_cast<Char>(static_cast<unsigned char>(extension[i]))) return false;
  }
  return true;
}

}  // namespace pardex
