// The Windows printer backend without a spooler: device paths and the serial ports registered
// under HARDWARE\DEVICEMAP\SERIALCOMM.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_backend.h"

namespace pardex {
namespace {

// A file under /dev/shm of the host: Wine reaches "/dev/shm/..." through the current drive, Z:,
// which maps the host's root.
class DevicePath : public ::testing::Test {
 protected:
  // The backend is handed name_, the "/dev/..." form, while the fixture's own helpers use
  // windows_path_, the same file as Wine sees it through Z:. For process 42 that is
  // "/dev/shm/velmora-printer-42" and "Z:\dev\shm\velmora-printer-42". The process id keeps
  // parallel test processes apart. SetUp makes no file; tests that need one call write_file.
  void SetUp() override {
    name_ = "/dev/shm/velmora-printer-" + std::to_string(GetCurrentProcessId());
    windows_path_ = "Z:" + name_;
    std::replace(windows_path_.begin(), windows_path_.end(), '/', '\\');
  }
  // The file is deleted whether or not a test made it; a failing DeleteFileA on an absent file is
  // ignored.
  void TearDown() override { DeleteFileA(windows_path_.c_str()); }

  // Binary mode keeps Windows from translating newlines, so the file holds exactly these bytes.
  // Any earlier content is truncated.
  void write_file(const std::string& bytes) {
    std::ofstream out(windows_path_, std::ios::binary);
    out << bytes;
  }
  // A missing file leaves the stream failed, so this returns an empty string.
  std::string read_file() {
    std::ifstream in(windows_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists() { return GetFileAttributesA(windows_path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::string name_;
  std::string windows_path_;
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

// Multiplying by the odd number 7 walks through all 256 byte values. The file is first filled with
// three more 'x' bytes than the job, so the trailing "xxx" proves the backend wrote from offset 0
// and did not truncate.
TEST_F(DevicePath, GetsEveryByteWithoutTruncation) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  write_file(std::string(bytes.size() + 3, 'x'));
  Status status = backend_->print_raw(bytes, name_);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(), bytes + "xxx");

  status = backend_->print_raw("", name_);  // opened and closed, nothing written
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(), bytes + "xxx");
}

TEST_F(DevicePath, MissingPathFailsWithTheOpenErrorAndCreatesNothing) {
  Status status = backend_->print_raw("\x1b@", name_);
  ASSERT_FALSE(status.ok());
  const std::string suffix = " (os error 2)";
  // This guards the substr below: on a text shorter than the suffix, the start position would wrap
  // around and substr would throw.
  ASSERT_GT(status.error().size(), suffix.size()) << status.error();
  EXPECT_EQ(status.error().substr(status.error().size() - suffix.size()), suffix);
  EXPECT_FALSE(exists());
}

TEST_F(DevicePath, ComNamesOpenTheSerialDevice) {
  // "\\.\COM99" does not exist: the open fails with the system's file-not-found text.
  Status status = backend_->print_raw("\x1b@", std::string("COM99"));
  ASSERT_FALSE(status.ok());
  // Only "(os error 2)" is searched for, because the text before it differs between Windows
  // versions and Wine.
  EXPECT_NE(status.error().find("(os error 2)"), std::string::npos) << status.error();
}

// Seeds HKLM\HARDWARE\DEVICEMAP\SERIALCOMM of this test's Wine prefix and puts back what was
// there before.
class SerialCommKey : public ::testing::Test {
 protected:
  // One registry value captured in SetUp so that TearDown can write it back: its name, its REG_*
  // type and its raw data bytes.
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };

  // The key is opened or created as volatile. The loop always reads index 0 because deleting a
  // value shifts the rest down. It saves and deletes values until enumeration fails, so each test
  // starts from an empty key.
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    for (;;) {
      // These are declared inside the loop because RegEnumValueW overwrites name_units and size
      // with the lengths it found. With a null data pointer, the first call only reports the data
      // size, which RegQueryValueExW then fills.
      wchar_t name[16384];
      DWORD name_units = 16384;
      DWORD type = 0;
      DWORD size = 0;
      if (RegEnumValueW(key_, 0, name, &name_units, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS) {
        break;
      }
      Value saved{name, type, std::vector<BYTE>(size)};
      RegQueryValueExW(key_, name, nullptr, nullptr, saved.data.data(), &size);
      saved_.push_back(saved);
      // If this fails, gtest skips the test body but still runs TearDown, which restores whatever
      // was saved so far.
      ASSERT_EQ(RegDeleteValueW(key_, name), ERROR_SUCCESS);
    }
  }

  void TearDown() override {
    // Seeded values are deleted before the saved ones are written back. A seeded name that matches
    // a saved one therefore ends up with its saved data.
    for (const std::wstring& name : seeded_) RegDeleteValueW(key_, name.c_str());
    for (const Value& value : saved_) {
      RegSetValueExW(key_, value.name.c_str(), 0, value.type, value.data.data(),
                     static_cast<DWORD>(value.data.size()));
    }
    RegCloseKey(key_);
  }

  void seed_port(const wchar_t* name, const std::wstring& port) {
    // The size counts the terminating NUL: "COM2" gives (4 + 1) * 2 = 10 bytes.
    seed(name, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
  }
  void seed(const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, data, size), ERROR_SUCCESS);
    // The name is recorded only after the write succeeded, because the ASSERT returns early on
    // failure.
    seeded_.push_back(name);
  }

  // list_printers is expected to put spooler printers first and ports after them. This returns the
  // tail that starts at the first "port" entry and checks that nothing after it is a printer. With
  // no ports it returns an empty list.
  std::vector<PrinterEntry> ports() {
    std::vector<PrinterEntry> entries = backend_->list_printers();
    auto first_port = std::find_if(entries.begin(), entries.end(),
                                   [](const PrinterEntry& e) { return e.kind == "port"; });
    EXPECT_TRUE(std::all_of(first_port, entries.end(),
                            [](const PrinterEntry& e) { return e.kind == "port"; }));
    return {first_port, entries.end()};
  }

  HKEY key_ = nullptr;
  std::vector<Value> saved_;
  std::vector<std::wstring> seeded_;
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

std::vector<std::string> names_of(const std::vector<PrinterEntry>& entries) {
  std::vector<std::string> names;
  for (const PrinterEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Expected outcome: both COM2 values are kept once, the REG_DWORD value is skipped, and COM4 is
// left out because it comes after the oversized value. The order is numeric, not textual, since
// "COM10" sorts before "COM2" as text.
TEST_F(SerialCommKey, PortsAreSortedUniqueAndStopAtAnOversizedValue) {
  // Values in name order, which is also the order they were added in.
  DWORD number = 7;
  // 3 + 97 = 100 characters.
  std::wstring oversized = L"COM" + std::wstring(97, L'9');  // 200 bytes of data
  seed_port(L"\\Device\\Serial1", L"COM10");
  seed_port(L"\\Device\\Serial2", L"COM2");
  seed(L"\\Device\\Serial3", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  seed_port(L"\\Device\\Serial4", L"COM2");
  seed_port(L"\\Device\\Serial5", L"COM3");
  seed_port(L"\\Device\\Serial6", oversized);
  seed_port(L"\\Device\\Serial7", L"COM4");

  EXPECT_EQ(names_of(ports()), (std::vector<std::string>{"COM2", "COM3", "COM10"}));
}

TEST_F(SerialCommKey, PortNameIsTheDataUpToItsFirstNul) {
  // The value's name is not the port's name.
  const wchar_t with_nul[] = L"COM6\0COM7";
  seed(L"COM9", REG_SZ, reinterpret_cast<const BYTE*>(with_nul), sizeof with_nul);
  EXPECT_EQ(names_of(ports()), (std::vector<std::string>{"COM6"}));
}

TEST_F(SerialCommKey, NoPrintersAndNoPortsGiveAnEmptyList) {
  // This test runs without a spooler of its own (no CUPS_SERVER), so Wine finds no printers.
  EXPECT_TRUE(backend_->list_printers().empty());
}

}  // namespace
}  // namespace pardex
