// Whole-file reads and writes on Windows, with the system's message for GetLastError.
#include <windows.h>

#include <string>

#include "file_bytes.h"

namespace pardex {
namespace {

// Builds the text for a Win32 error code. FormatMessageW fetches the system message and trailing
// CR, LF, space and tab are cut. WideCharToMultiByte then runs twice, once to size the UTF-8 text
// and once to fill it. " (os error N)" is appended last. When the system has no message the result
// is "OS Error N (os error N)", for example "OS Error 5 (os error 5)".
std::string system_message(DWORD code) {
  wchar_t buffer[2048];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, 2048, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'\t')) {
    --length;
  }
  std::string text;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                        nullptr);
  } else {
    text = "OS Error " + std::to_string(static_cast<int>(code));
  }
  return text + " (os error " + std::to_string(static_cast<int>(code)) + ")";
}

Error last_error() {
  return Error{system_message(GetLastError())};
}

// Owns one Win32 handle and closes it when the scope ends; copying is deleted so a handle is never
// closed twice. A failed CreateFileW leaves INVALID_HANDLE_VALUE, which the destructor skips.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::string file_error_text(const std::error_code& error) {
  // On Windows the system category holds Win32 codes, so they get the same message text as
  // GetLastError; other categories use their own message.
  if (error.category() == std::system_category()) {
    return system_message(static_cast<DWORD>(error.value()));
  }
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return last_error();
  std::string bytes;
  char buffer[65536];
  // Reads 64 KiB at a time until ReadFile reports zero bytes, which marks the end of the file.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_error();
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return last_error();
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so each call gets at most 1 GiB. A successful zero-byte write
    // counts as a failure, so the loop cannot spin forever. Empty input leaves an empty file,
    // because CREATE_ALWAYS has already cut it.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &put, nullptr)) return last_error();
    if (put == 0) return Error{"failed to write whole buffer"};
    bytes.remove_prefix(put);
  }
  return Status::success();
}

}  // namespace pardex
