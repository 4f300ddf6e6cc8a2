// The printer steps on Windows: the spooler's printers through winspool, the serial ports
// registered under HARDWARE\DEVICEMAP\SERIALCOMM, "\\.\COMn" devices, RAW spooler jobs.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base_names.h"
#include "printing/com_port.h"
#include "printing/printer_platform.h"
#include "velmora/wide_text.h"

namespace pardex {
namespace {

using velmora::string_to_wide;
using velmora::wide_to_string;

constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;  // 6
constexpr DWORD kValueNameUnits = 256;
constexpr DWORD kValueDataBytes = 128;

HANDLE handle_of(OutputDevice device) {
  return reinterpret_cast<HANDLE>(device.native);
}

}  // namespace

// Uses the same two EnumPrintersW calls at level 4. Either failure returns an empty list;
// otherwise names come in the spooler's order.
std::vector<std::string> spooler_printer_names() {
  std::vector<std::string> names;
  DWORD needed = 0;
  DWORD returned = 0;
  EnumPrintersW(kEnumFlags, nullptr, 4, nullptr, 0, &needed, &returned);
  if (needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(kEnumFlags, nullptr, 4, buffer.data(), needed, &needed, &returned)) {
    return names;
  }
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) names.push_back(wide_to_string(records[i].pPrinterName));
  return names;
}

// Returns the data of the REG_SZ values under SERIALCOMM in registry order, unsorted. Any status
// other than success stops the listing, including the end of the values.
std::vector<std::string> serial_port_names() {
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
    // Cleared on every pass so the data stays NUL-terminated even when the registry value is not.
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

// Maps "COM3" to "\\.\COM3"; a name that is_com_port rejects has no device path.
std::optional<std::string> serial_port_device(std::string_view name) {
  if (!is_com_port(name)) return std::nullopt;
  return "\\\\.\\" + std::string(name);
}

Result<std::optional<std::string>> default_printer() {
  DWORD units = 0;
  GetDefaultPrinterW(nullptr, &units);
  // Zero units from the sizing call means no default printer, which is returned here as an empty
  // result, not an error.
  if (units == 0) return std::optional<std::string>();
  std::vector<wchar_t> buffer(units, L'\0');
  if (!GetDefaultPrinterW(buffer.data(), &units)) return Error{last_error_text()};
  return std::optional<std::string>(wide_to_string(buffer.data()));
}

Status send_raw_spooler_job(const std::string& printer, std::string_view job_name,
                            std::string_view bytes) {
  std::wstring wide_name = string_to_wide(printer);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(wide_name.data(), &handle, nullptr)) return Error{last_error_text()};

  // The caller's job name becomes the document name, and RAW passes the bytes to the printer
  // unchanged.
  std::wstring document_name = string_to_wide(job_name);
  wchar_t data_type[] = L"RAW";
  DOC_INFO_1W document{document_name.data(), nullptr, data_type};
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
  if (!wrote || written != bytes.size()) result = Error{last_error_text()};

  EndPagePrinter(handle);
  EndDocPrinter(handle);
  ClosePrinter(handle);
  return result;
}

// Opens an existing file or device for writing only. The HANDLE is kept as an integer in
// OutputDevice, and handle_of turns it back into a HANDLE.
Result<OutputDevice> open_output_device(const std::string& path) {
  std::wstring wide_path = string_to_wide(path);
  HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error{last_error_text()};
  return OutputDevice{reinterpret_cast<std::intptr_t>(file)};
}

Result<std::size_t> write_to_device(OutputDevice device, std::string_view bytes) {
  // Makes one WriteFile of at most MAXDWORD bytes. The count returned can be smaller than the
  // input, and the rest needs another call.
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
  DWORD written = 0;
  if (!WriteFile(handle_of(device), bytes.data(), chunk, &written, nullptr)) {
    return Error{last_error_text()};
  }
  return std::size_t{written};
}

void close_output_device(OutputDevice device) {
  CloseHandle(handle_of(device));
}

}  // namespace pardex
