// Whole-file reads and writes on POSIX systems, with errno's text.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "file_bytes.h"

namespace pardex {
namespace {

// Pairs strerror's text for the code with the " (os error N)" ending used for the other system
// errors.
Error errno_error(int code) {
  return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

// Owns one descriptor and closes it on destruction; copying is deleted so it is closed only once.
// A negative value means there is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string file_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_error(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A read of 0 marks the end of the file; EINTR is retried, and any other failure ends the read
    // with errno's text.
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno_error(errno);
  while (!bytes.empty()) {
    // write may take only part of the buffer, so the written prefix is dropped and the rest
    // retried; a write of 0 would loop forever, so it is reported as an error.
    const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (put == 0) return Error{"failed to write whole buffer"};
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return Status::success();
}

}  // namespace pardex
