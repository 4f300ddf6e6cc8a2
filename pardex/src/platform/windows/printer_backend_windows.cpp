// The Windows printer backend: spooler printers and registered serial ports; raw bytes go to a
// serial device, a device path or a RAW spooler job.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "com_port.h"
#include "platform/windows/last_error.h"
#include "platform/windows/wide_text.h"
#include "printer_backend.h"

namespace pardex {
namespace {

// Asks for local queues and connections to printers on other machines.
constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;  // 6
// Buffer sizes for RegEnumValueW: the value name is counted in wide units, the value data in bytes
// (64 wide units).
constexpr DWORD kValueNameUnits = 256;
constexpr DWORD kValueDataBytes = 128;
const char* const kNoDefaultPrinter = "sukut printer yo‘q";
const char* const kShortWrite = "failed to write whole buffer";

// Calls EnumPrintersW twice at level 4. The first call, with no buffer, only reports the bytes
// needed, and zero needed means there is nothing to list. Either failure appends nothing, so an
// error looks the same as an empty spooler. Each name is tagged "printer".
void append_spooler_printers(std::vector<PrinterEntry>& entries) {
  DWORD needed = 0;
  DWORD returned = 0;
  EnumPrintersW(kEnumFlags, nullptr, 4, nullptr, 0, &needed, &returned);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(kEnumFlags, nullptr, 4, buffer.data(), needed, &needed, &returned)) return;
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    entries.push_back({wide_to_string(records[i].pPrinterName), "printer"});
  }
}

// Each REG_SZ value under SERIALCOMM holds a port name such as "COM3"; values of other types are
// skipped. Any status other than success ends the listing, including the status returned at the
// end of the values.
std::vector<std::string> registered_serial_ports() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[kValueNameUnits];
    // One unit more than the data buffer so that 64 units without a NUL still end in one.
    wchar_t data[kValueDataBytes / sizeof(wchar_t) + 1];
    // Both buffers are cleared on every pass so the data stays NUL-terminated even when the
    // registry value is not.
    std::fill(std::begin(name), std::end(name), L'\0');
    std::fill(std::begin(data), std::end(data), L'\0');
    DWORD name_units = kValueNameUnits;
    DWORD data_bytes = kValueDataBytes;
    DWORD type = 0;
    LSTATUS status = RegEnumValueW(key, index, name, &name_units, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &data_bytes);
    if (status != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    ports.push_back(wide_to_string(data));
  }
  RegCloseKey(key);
  return ports;
}

// Opens an existing file or device for writing and writes at most MAXDWORD bytes per call until
// everything is out. Once the open succeeds, the handle is closed on every path.
Status write_to_device(const std::string& path, std::string_view bytes) {
  std::wstring wide_path = string_to_wide(path);
  HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error{last_error_text()};

  Status result;
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      result = Error{last_error_text()};
      break;
    }
    // A successful zero-byte write would never advance, so it ends the loop as a short write.
    if (written == 0) {
      result = Error{kShortWrite};
      break;
    }
    bytes.remove_prefix(written);
  }
  CloseHandle(file);
  return result;
}

Status print_to_spooler(const std::string& printer, std::string_view bytes) {
  std::wstring wide_name = string_to_wide(printer);
  HANDLE handle = nullptr;
  // The RAW data type makes the spooler pass the bytes to the printer unchanged.
  if (!OpenPrinterW(wide_name.data(), &handle, nullptr)) return Error{last_error_text()};

  wchar_t document_name[] = L"chek";
  wchar_t data_type[] = L"RAW";
  DOC_INFO_1W document{document_name, nullptr, data_type};
  if (StartDocPrinterW(handle, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
    std::string text = last_error_text();
    ClosePrinter(handle);
    return Error{text};
  }
  StartPagePrinter(handle);

  Status result;
  char no_bytes = 0;
  // WritePrinter always gets a real pointer, even for empty input; with a count of zero the local
  // byte is never sent.
  void* data = bytes.empty() ? &no_bytes : const_cast<char*>(bytes.data());
  DWORD written = 0;
  BOOL wrote = WritePrinter(handle, data, static_cast<DWORD>(bytes.size()), &written);
  // A short write is also an error and carries whatever last error the system holds.
  if (!wrote || written != bytes.size()) result = Error{last_error_text()};

  // The page, the document and the printer are closed whatever the write's result.
  EndPagePrinter(handle);
  EndDocPrinter(handle);
  ClosePrinter(handle);
  return result;
}

// The first call, with no buffer, reports the units needed including the NUL. Zero means no
// default printer is set, and that is reported with kNoDefaultPrinter.
Result<std::string> default_printer_name() {
  DWORD units = 0;
  GetDefaultPrinterW(nullptr, &units);
  if (units == 0) return Error{kNoDefaultPrinter};
  std::vector<wchar_t> buffer(units, L'\0');
  if (!GetDefaultPrinterW(buffer.data(), &units)) return Error{last_error_text()};
  return wide_to_string(buffer.data());
}

class WindowsPrinterBackend final : public PrinterBackend {
 public:
  // Lists spooler printers first, then the registered ports, sorted with duplicates removed and
  // tagged "port".
  std::vector<PrinterEntry> list_printers() const override {
    std::vector<PrinterEntry> entries;
    append_spooler_printers(entries);
    std::vector<std::string> ports = registered_serial_ports();
    sort_unique_port_names(ports);
    for (std::string& port : ports) entries.push_back({std::move(port), "port"});
    return entries;
  }

  Status print_raw(std::string_view bytes,
                   const std::optional<std::string>& printer) const override {
    // A COM port name such as "COM3" is written to the device path "\\.\COM3". A name starting
    // with "/dev/" is opened as given, and any other name is a spooler queue. An absent or empty
    // name falls back to the default printer.
    if (printer && !printer->empty()) {
      if (is_com_port(*printer)) return write_to_device("\\\\.\\" + *printer, bytes);
      if (printer->starts_with("/dev/")) return write_to_device(*printer, bytes);
      return print_to_spooler(*printer, bytes);
    }
    Result<std::string> name = default_printer_name();
    if (!name) return Error{name.error()};
    return print_to_spooler(name.value(), bytes);
  }
};

}  // namespace

std::unique_ptr<PrinterBackend> make_platform_printer_backend() {
  return std::make_unique<WindowsPrinterBackend>();
}

}  // namespace pardex
