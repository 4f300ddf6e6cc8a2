// Installer start on Windows: a detached process made with CreateProcessW.
#include <windows.h>

#include <string>

#include "updater/installer.h"

namespace velmora {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, gives the length and the
// second fills the buffer. Empty text returns early, since zero-length input makes the call fail.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

std::string_view update_target() {
  return "windows";
}

velmora::Status start_installer(const InstallerCommand& command) {
  std::wstring line = widen(command_line(command));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the writable buffer. With no application
  // name, the program is the line's first token, which command_line quotes when it holds a blank.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return velmora::Error{"could not start the installer (os error " +
                          std::to_string(GetLastError()) + ")"};
  }
  // Both handles are closed at once; the installer is not waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return velmora::Status::success();
}

}  // namespace velmora
