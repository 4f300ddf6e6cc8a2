// The printer backend: decides where a print job goes (a serial port, a device path, a named
// spooler printer or the default one) and lists what can be chosen, over the platform's steps
// in printer_platform.h.
#include "printing/printer_backend.h"

#include "printing/com_port.h"
#include "printing/printer_platform.h"

namespace pardex {
namespace {

const char* const kNoDefaultPrinter = "sukut printer yo‘q";
const char* const kShortWrite = "failed to write whole buffer";
const char* const kJobName = "chek";
// Names that begin with this are files or devices, written to directly.
constexpr std::string_view kDevicePathPrefix = "/dev/";

// Writes all bytes; no bytes at all means no write. The device is closed on every way out.
Status write_all_to_device(const std::string& path, std::string_view bytes) {
  Result<OutputDevice> device = open_output_device(path);
  if (!device) return Error{device.error()};
  Status result;
  while (!bytes.empty()) {
    Result<std::size_t> written = write_to_device(device.value(), bytes);
    if (!written) {
      result = Error{written.error()};
      break;
    }
    if (written.value() == 0) {
      result = Error{kShortWrite};
      break;
    }
    bytes.remove_prefix(written.value());
  }
  close_output_device(device.value());
  return result;
}

class SystemPrinterBackend final : public PrinterBackend {
 public:
  std::vector<PrinterEntry> list_printers() const override {
    std::vector<PrinterEntry> entries;
    for (std::string& name : spooler_printer_names()) {
      entries.push_back({std::move(name), "printer"});
    }
    std::vector<std::string> ports = serial_port_names();
    sort_unique_port_names(ports);
    for (std::string& port : ports) entries.push_back({std::move(port), "port"});
    return entries;
  }

  Status print_raw(std::string_view bytes,
                   const std::optional<std::string>& printer) const override {
    if (printer && !printer->empty()) {
      if (std::optional<std::string> device = serial_port_device(*printer)) {
        return write_all_to_device(*device, bytes);
      }
      if (printer->starts_with(kDevicePathPrefix)) return write_all_to_device(*printer, bytes);
      return send_raw_spooler_job(*printer, kJobName, bytes);
    }
    Result<std::optional<std::string>> name = default_printer();
    if (!name) return Error{name.error()};
    if (!name.value()) return Error{kNoDefaultPrinter};
    return send_raw_spooler_job(*name.value(), kJobName, bytes);
  }
};

}  // namespace

std::unique_ptr<PrinterBackend> make_platform_printer_backend() {
  return std::make_unique<SystemPrinterBackend>();
}

}  // namespace pardex
