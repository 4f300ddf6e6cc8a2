// Serial ports present on a Linux system, found through sysfs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pardex {

// Device paths ("/dev/ttyUSB0") of the tty devices under `sys_class_tty` that have a device
// behind them; serial-core ports whose UART type is 0 (no UART found) are left out. Unsorted.
std::vector<std::string> serial_port_paths(
    const std::filesystem::path& sys_class_tty = "/sys/class/tty");

}  // namespace pardex
