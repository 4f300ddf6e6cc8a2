// File operations on POSIX systems, with errno's error texts. Files of an open directory are
// reached by name relative to its descriptor (openat, unlinkat).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base_names.h"
#include "store/file_ops.h"
#include "store/file_ops_native.h"

namespace pardex {
namespace {

Error last_error() {
  return Error{last_error_text()};
}

// Closes the descriptor when the scope ends.
struct FileDescriptor {
  // Negative when there is no descriptor, including after a failed open; set to -1 to take the
  // descriptor out of the destructor's hands.
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes the descriptor straight from open, so a failed open is reported here with the errno that
// open left.
Result<std::string> read_to_end(const FileDescriptor& in) {
  if (in.fd < 0) return last_error();
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

struct DirectoryState {
  DIR* listing;
};

// Success sets made; on failure ENOENT, a missing parent, is flagged apart from other errno values
// such as EEXIST for a path that already exists.
DirectoryAttempt make_directory(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return {.made = true};
  int error = errno;
  return {.parent_missing = error == ENOENT, .error_code = error};
}

// stat follows symbolic links, so a link to a directory counts as a directory.
bool is_existing_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  FileDescriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(out.fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0) return Error{"failed to write whole buffer"};
    done += static_cast<std::size_t>(written);
  }
  // The data is flushed to storage before success is reported.
  if (::fsync(out.fd) != 0) return last_error();
  // Closed here rather than by the destructor so that a failing close is reported; clearing fd
  // keeps it from being closed twice.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return last_error();
  return Status::success();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return Status::success();
}

// An empty path means the current directory. Syncing the directory itself makes entries created,
// renamed or removed in it durable.
Status flush_directory(const std::filesystem::path& dir) {
  FileDescriptor handle{
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (handle.fd < 0) return last_error();
  // A file system that cannot flush a directory answers EINVAL; it has nothing more to do.
  if (::fsync(handle.fd) != 0 && errno != EINVAL) return last_error();
  return Status::success();
}

Status remove_directory(const std::filesystem::path& dir) {
  if (::rmdir(dir.c_str()) != 0) return last_error();
  return Status::success();
}

Status remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return last_error();
  return Status::success();
}

// Any stat failure, including a dangling link or denied search permission, reads as absent.
bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  return read_to_end(FileDescriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)});
}

void close_directory(DirectoryState* state) {
  ::closedir(state->listing);
  delete state;
}

// The DIR handle lives in a heap DirectoryState held by the returned OpenDirectory;
// close_directory is what closes the handle and frees that state.
Result<OpenDirectory> open_directory(const std::filesystem::path& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return last_error();
  OpenDirectory open{dir};
  open.state.reset(new DirectoryState{listing});
  return open;
}

// Skips "." and ".." and keeps the names that keep accepts, in the order readdir returns them.
std::vector<FileName> list_file_names(OpenDirectory& dir, bool (*keep)(FileNameView name)) {
  std::vector<FileName> names;
  for (;;) {
    const dirent* entry = ::readdir(dir.state->listing);
    if (entry == nullptr) break;  // the end, or an entry that cannot be read
    const FileNameView name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (keep(name)) names.emplace_back(name);
  }
  return names;
}

// The name is resolved relative to the open directory's descriptor, not by joining it to a path.
Result<std::string> read_whole_file(const OpenDirectory& dir, const FileName& name) {
  return read_to_end(
      FileDescriptor{::openat(::dirfd(dir.state->listing), name.c_str(), O_RDONLY | O_CLOEXEC)});
}

Status remove_file(const OpenDirectory& dir, const FileName& name) {
  // With flags 0, unlinkat removes only entries that are not directories.
  if (::unlinkat(::dirfd(dir.state->listing), name.c_str(), 0) != 0) return last_error();
  return Status::success();
}

}  // namespace pardex
