// The agent's only way to printers: list what can be chosen, send raw bytes to one of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_names.h"

namespace pardex {

struct PrinterEntry {
  std::string name;
  std::string kind;  // "printer" for a spooler printer, "port" for a serial port
};

class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  // Spooler printers first, then serial ports. Never fails: what cannot be read is left out.
  virtual std::vector<PrinterEntry> list_printers() const = 0;
  // Sends the bytes unchanged. No name, or an empty one, means the system default printer.
  virtual Status print_raw(std::string_view bytes,
                           const std::optional<std::string>& printer) const = 0;
};

// The backend of the platform this program is built for.
std::unique_ptr<PrinterBackend> make_platform_printer_backend();

}  // namespace pardex
