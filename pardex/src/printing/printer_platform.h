// The platform's printer access in small steps: listing spooler printers and serial ports,
// the default printer, one raw spooler job, and writes to a device. printer_backend.cpp decides
// which step a print job takes; each platform gives the steps once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_names.h"

namespace pardex {

// The spooler's printers in the spooler's order. Never fails: what cannot be read is left out.
std::vector<std::string> spooler_printer_names();

// The serial ports of the system under the names they are chosen by, in no order and possibly
// repeated. Never fails: what cannot be read is left out.
std::vector<std::string> serial_port_names();

// The device to open for a printer chosen by a serial port name, or none when the name is no
// such name on this platform.
std::optional<std::string> serial_port_device(std::string_view name);

// The system default printer's name; none when there is no default printer; an error text when
// the spooler cannot say.
Result<std::optional<std::string>> default_printer();

// Sends the bytes unchanged as one raw job, named job_name, to the spooler printer.
Status send_raw_spooler_job(const std::string& printer, std::string_view job_name,
                            std::string_view bytes);

// An open device or file, written to from the start.
struct OutputDevice {
  std::intptr_t native;
};

// Opens an existing device or file for writing only; nothing is created or cut.
Result<OutputDevice> open_output_device(const std::string& path);

// Writes a first part of the bytes (at least one unless the device takes none) and says how
// many it took.
Result<std::size_t> write_to_device(OutputDevice device, std::string_view bytes);

void close_output_device(OutputDevice device);

}  // namespace pardex
