// Serial ports present on a Linux system, found through sysfs.
#include "platform/posix/serial_ports.h"

#include <fstream>
#include <system_error>

namespace pardex {
namespace {

// Serial-core ports expose their UART type; 0 means the port is reserved but no UART answered
// (the usual ttyS1..ttyS31 of a PC).
bool has_no_uart(const std::filesystem::path& tty_dir) {
  std::ifstream type_file(tty_dir / "type");
  int type = -1;
  return type_file >> type && type == 0;
}

}  // namespace

std::vector<std::string> serial_port_paths(const std::filesystem::path& sys_class_tty) {
  std::vector<std::string> paths;
  std::error_code error;
  std::filesystem::directory_iterator it(sys_class_tty, error);
  if (error) return paths;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path tty_dir = it->path();
    if (!std::filesystem::exists(tty_dir / "device", error)) continue;
    if (has_no_uart(tty_dir)) continue;
    paths.push_back("/dev/" + tty_dir.filename().string());
  }
  return paths;
}

}  // namespace pardex
