// The Windows printer backend without a spooler: text conversion, error texts, device paths and
// the serial ports registered under HARDWARE\DEVICEMAP\SERIALCOMM.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"
#include "printer_backend.h"
#include "system_error_text.h"

namespace pardex {
namespace {

TEST(WideToString, DecodesUtf16AndReplacesUnpairedSurrogates) {
  struct Case {
    std::vector<wchar_t> units;  // without the closing NUL
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{L'C', L'O', L'M', L'1'}, "COM1"},
      {{L'O', 0x2018, L'z'}, "O\xe2\x80\x98z"},
      {{0x00E9, 0x0416, 0x20AC}, "\xc3\xa9\xd0\x96\xe2\x82\xac"},
      {{0xD83D, 0xDDA8}, "\xf0\x9f\x96\xa8"},  // one character above U+FFFF
      {{0xD800, L'A'},
       "\xef\xbf\xbd"
       "A"},  // high surrogate, no low after it
      {{0xDC00, L'B'},
       "\xef\xbf\xbd"
       "B"},                                                       // lone low surrogate
      {{0xD800, 0xD83D, 0xDDA8}, "\xef\xbf\xbd\xf0\x9f\x96\xa8"},  // the unit after is decoded
      {{L'x', 0xDBFF}, "x\xef\xbf\xbd"},                           // high surrogate at the end
      {{0xDDA8, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},              // pair in the wrong order
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> text = c.units;
    text.push_back(L'\0');
    EXPECT_EQ(wide_to_string(text.data()), c.expected);
  }
  EXPECT_EQ(wide_to_string(static_cast<const wchar_t*>(nullptr)), "");
  const wchar_t stops_at_nul[] = {L'a', L'\0', L'b', L'\0'};
  EXPECT_EQ(wide_to_string(stops_at_nul), "a");
}

TEST(LastErrorText, SystemMessageWithoutTrailingSpaceThenCode) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  std::string text = last_error_text();
  const std::string suffix = " (os error 2)";
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  char before_suffix = text[text.size() - suffix.size() - 1];
  EXPECT_TRUE(before_suffix != ' ' && before_suffix != '\n' && before_suffix != '\r') << text;
  EXPECT_EQ(text.find("OS Error"), std::string::npos) << text;
}

TEST(LastErrorText, NtStatusCodesComeFromNtdll) {
  // STATUS_ACCESS_DENIED (0xC0000022) with FACILITY_NT_BIT set, a negative 32-bit code. Windows
  // has its message in NTDLL's table; Wine's NTDLL has no message table, so the lookup fails.
  SetLastError(0xC0000022 | 0x10000000);
  std::string text = last_error_text();
  const std::string suffix = " (os error -805306334)";
  bool message = text.size() > suffix.size() &&
                 text.substr(text.size() - suffix.size()) == suffix &&
                 text.find("OS Error") == std::string::npos;
  EXPECT_TRUE(message || text.starts_with("OS Error -805306334 (FormatMessageW() returned error "))
      << text;
  // Only NTDLL's table is asked: 0x10000002 is not ERROR_FILE_NOT_FOUND.
  SetLastError(2);
  std::string file_not_found = last_error_text();
  SetLastError(0x10000002);
  EXPECT_EQ(last_error_text().find(file_not_found.substr(0, file_not_found.find(" (os error"))),
            std::string::npos);
}

TEST(LastErrorText, CodeWithoutMessageNamesTheFormatFailure) {
  // Customer codes (bit 29) have no system message: FormatMessageW fails with
  // ERROR_MR_MID_NOT_FOUND (317).
  SetLastError(0xE000ABCD);
  EXPECT_EQ(last_error_text(), "OS Error -536826931 (FormatMessageW() returned error 317)");
  SetLastError(0x2000ABCD);
  EXPECT_EQ(last_error_text(), "OS Error 536914893 (FormatMessageW() returned error 317)");
}

// A file under /dev/shm of the host: Wine reaches "/dev/shm/..." through the current drive, Z:,
// which maps the host's root.
class DevicePath : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "/dev/shm/velmora-printer-" + std::to_string(GetCurrentProcessId());
    windows_path_ = "Z:" + name_;
    std::replace(windows_path_.begin(), windows_path_.end(), '/', '\\');
  }
  void TearDown() override { DeleteFileA(windows_path_.c_str()); }

  void write_file(const std::string& bytes) {
    std::ofstream out(windows_path_, std::ios::binary);
    out << bytes;
  }
  std::string read_file() {
    std::ifstream in(windows_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists() { return GetFileAttributesA(windows_path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::string name_;
  std::string windows_path_;
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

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
  ASSERT_GT(status.error().size(), suffix.size()) << status.error();
  EXPECT_EQ(status.error().substr(status.error().size() - suffix.size()), suffix);
  EXPECT_FALSE(exists());
}

TEST_F(DevicePath, ComNamesOpenTheSerialDevice) {
  // "\\.\COM99" does not exist: the open fails with the system's file-not-found text.
  Status status = backend_->print_raw("\x1b@", std::string("COM99"));
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("(os error 2)"), std::string::npos) << status.error();
}

// Seeds HKLM\HARDWARE\DEVICEMAP\SERIALCOMM of this test's Wine prefix and puts back what was
// there before.
class SerialCommKey : public ::testing::Test {
 protected:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };

  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    for (;;) {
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
      ASSERT_EQ(RegDeleteValueW(key_, name), ERROR_SUCCESS);
    }
  }

  void TearDown() override {
    for (const std::wstring& name : seeded_) RegDeleteValueW(key_, name.c_str());
    for (const Value& value : saved_) {
      RegSetValueExW(key_, value.name.c_str(), 0, value.type, value.data.data(),
                     static_cast<DWORD>(value.data.size()));
    }
    RegCloseKey(key_);
  }

  void seed_port(const wchar_t* name, const std::wstring& port) {
    seed(name, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
         static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
  }
  void seed(const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, data, size), ERROR_SUCCESS);
    seeded_.push_back(name);
  }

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

TEST_F(SerialCommKey, PortsAreSortedUniqueAndStopAtAnOversizedValue) {
  // Values in name order, which is also the order they were added in.
  DWORD number = 7;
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
