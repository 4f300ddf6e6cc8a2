// The Linux printer backend without a spooler: device paths and serial port discovery.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/posix/serial_ports.h"
#include "printing/printer_backend.h"
#include "temp_dir.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;

using testing::file_text;
using testing::write_file;

// A fresh folder under /dev/shm, so that its files are reached through "/dev/..." names.
class DevShmFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path("/dev/shm") / ("velmora-printer-" + std::to_string(getpid()) + "-" +
                                   std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

TEST_F(DevShmFolder, DevicePathGetsEveryByteWithoutTruncation) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i)
    bytes += static_cast<char>(i * 7);  // all byte values, > pipe size
  fs::path device = dir_ / "printer";
  write_file(device, std::string(bytes.size() + 5, 'x'));

  Status status = backend_->print_raw(bytes, device.string());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(file_text(device), bytes + "xxxxx");  // written from the start, tail kept
}

TEST_F(DevShmFolder, EmptyBytesOpenTheDeviceAndWriteNothing) {
  fs::path device = dir_ / "printer";
  write_file(device, "old");
  Status status = backend_->print_raw("", device.string());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(file_text(device), "old");
}

TEST_F(DevShmFolder, MissingDevicePathFailsWithTheOpenErrorAndCreatesNothing) {
  fs::path device = dir_ / "missing";
  Status status = backend_->print_raw("\x1b@", device.string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(device));
}

TEST_F(DevShmFolder, UnwritableDeviceReportsTheWriteError) {
  // /dev/full takes no byte: every write fails with ENOSPC.
  Status status = backend_->print_raw("abc", std::string("/dev/full"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No space left on device (os error 28)");
}

TEST_F(DevShmFolder, OnlyNamesStartingWithDevSlashAreDevicePaths) {
  // Without the exact "/dev/" prefix the name goes to the spooler, which has no such printer,
  // and the file stays untouched.
  fs::path device = dir_ / "printer";
  write_file(device, "old");
  std::string relative = device.string().substr(1);  // "dev/shm/..."
  EXPECT_FALSE(backend_->print_raw("new", relative).ok());
  EXPECT_FALSE(backend_->print_raw("new", "/DEV/" + device.string().substr(5)).ok());
  EXPECT_EQ(file_text(device), "old");
}

// A fake /sys/class/tty: each entry is a folder, with a "device" entry when real hardware
// stands behind it, and a "type" file for serial-core ports.
class FakeSysClassTty : public DevShmFolder {
 protected:
  void add(const std::string& name, bool device, const char* uart_type = nullptr) {
    fs::create_directories(dir_ / name);
    if (device) fs::create_directories(dir_ / name / "device");
    if (uart_type) write_file(dir_ / name / "type", uart_type);
  }
};

TEST_F(FakeSysClassTty, ListsTtysWithHardwareAndAUart) {
  add("tty0", false);
  add("console", false);
  add("ttyS0", true, "4\n");
  add("ttyS1", true, "0\n");  // reserved legacy port, no UART
  add("ttyUSB0", true);
  add("ttyACM1", true);
  std::vector<std::string> ports = serial_port_paths(dir_);
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyUSB0"}));
}

TEST(SerialPortPaths, MissingSysfsFolderGivesNoPorts) {
  EXPECT_TRUE(serial_port_paths("/nonexistent/velmora/tty").empty());
}

}  // namespace
}  // namespace pardex
