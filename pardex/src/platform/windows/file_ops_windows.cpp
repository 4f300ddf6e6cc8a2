// File operations on Windows through the Win32 file API, with the system's error texts. Files
// are opened sharing read, write and delete access, so that a reader never stops the rename
// that replaces the file it reads. Files of an open directory are reached by its path joined
// with their names.
#include <windows.h>

#include <algorithm>

#include "base_names.h"
#include "store/file_ops.h"
#include "store/file_ops_native.h"

namespace pardex {
namespace {

Error last_error() {
  return Error{last_error_text()};
}

// Closes the handle when the scope ends.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// Nothing stays open between the calls: a listing is its own FindFirstFileExW search.
struct DirectoryState {};

DirectoryAttempt make_directory(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {.made = true};
  DWORD error = GetLastError();
  return {.parent_missing = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND,
          .error_code = static_cast<int>(error)};
}

bool is_existing_directory(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  // OPEN_ALWAYS and an explicit cut: CREATE_ALWAYS refuses existing hidden files.
  FileHandle out{CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (out.handle == INVALID_HANDLE_VALUE) return last_error();
  if (!SetEndOfFile(out.handle)) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(out.handle, bytes.data() + done, chunk, &written, nullptr)) return last_error();
    if (written == 0) return Error{"failed to write whole buffer"};
    done += written;
  }
  if (!FlushFileBuffers(out.handle)) return last_error();
  HANDLE handle = out.handle;
  out.handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return last_error();
  return Status::success();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // With MOVEFILE_WRITE_THROUGH the call returns once the rename is on the disk. Windows
  // refuses to replace a file while any handle to it is open, even one that shares deletion;
  // readers hold the file only briefly, so a refused rename is tried again for a while before
  // it counts as a failure.
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::success();
    }
    DWORD error = GetLastError();
    bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == kAttempts) return Error{os_error_text(static_cast<int>(error))};
    Sleep(attempt < 10 ? 1 : 10);
  }
}

// A rename with MOVEFILE_WRITE_THROUGH, and a directory that CreateDirectoryW made, are on the
// disk when the call returns.
Status flush_directory(const std::filesystem::path&) {
  return Status::success();
}

Status remove_directory(const std::filesystem::path& dir) {
  if (!RemoveDirectoryW(dir.c_str())) return last_error();
  return Status::success();
}

Status remove_file(const std::filesystem::path& file) {
  if (!DeleteFileW(file.c_str())) return last_error();
  return Status::success();
}

bool path_exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  FileHandle in{CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (in.handle == INVALID_HANDLE_VALUE) return last_error();
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.handle, buffer, sizeof buffer, &got, nullptr)) return last_error();
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

void close_directory(DirectoryState* state) {
  delete state;
}

Result<OpenDirectory> open_directory(const std::filesystem::path& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Error{os_error_text(static_cast<int>(ERROR_DIRECTORY))};
  }
  return OpenDirectory{dir};
}

std::vector<FileName> list_file_names(OpenDirectory& dir, bool (*keep)(FileNameView name)) {
  std::vector<FileName> names;
  WIN32_FIND_DATAW entry;
  const std::filesystem::path pattern = dir.path / L"*";
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const FileNameView name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    if (keep(name)) names.emplace_back(name);
  } while (FindNextFileW(search, &entry));  // false at the end, or on an entry it cannot read
  FindClose(search);
  return names;
}

Result<std::string> read_whole_file(const OpenDirectory& dir, const FileName& name) {
  return read_whole_file(dir.path / name);
}

Status remove_file(const OpenDirectory& dir, const FileName& name) {
  return remove_file(dir.path / name);
}

}  // namespace pardex
