// The printer steps on Linux: CUPS destinations and raw CUPS jobs, the serial ports present on
// the system (chosen by their device paths, so no name is a serial port name of its own), and
// device files.
#include <cups/cups.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "base_names.h"
#include "platform/posix/serial_ports.h"
#include "printing/printer_platform.h"

namespace pardex {
namespace {

// CUPS failures in the same form as the system's: its message, then the IPP status code.
std::string cups_error_text() {
  return std::string(cupsLastErrorString()) + " (os error " +
         std::to_string(static_cast<int>(cupsLastError())) + ")";
}

int descriptor_of(OutputDevice device) {
  return static_cast<int>(device.native);
}

}  // namespace

std::vector<std::string> spooler_printer_names() {
  std::vector<std::string> names;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    // Instances are option presets of a queue, not printers of their own.
    if (dests[i].instance == nullptr) names.push_back(dests[i].name);
  }
  cupsFreeDests(count, dests);
  return names;
}

std::vector<std::string> serial_port_names() {
  return serial_port_paths();
}

std::optional<std::string> serial_port_device(std::string_view) {
  return std::nullopt;
}

Result<std::optional<std::string>> default_printer() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || cupsLastError() == IPP_STATUS_OK) {
      return std::optional<std::string>();
    }
    return Error{cups_error_text()};
  }
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return std::optional<std::string>(std::move(name));
}

Status send_raw_spooler_job(const std::string& printer, std::string_view job_name,
                            std::string_view bytes) {
  // Asked first so that a missing printer gets CUPS's own "does not exist" text rather than
  // the bare HTTP failure of a job request.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
  if (dest == nullptr) return Error{cups_error_text()};
  cupsFreeDests(1, dest);

  const std::string title(job_name);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) return Error{cups_error_text()};

  auto fail = [&]() -> Status {
    std::string text = cups_error_text();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
    return Error{text};
  };
  if (bytes.empty()) {
    // CUPS refuses a document without data; the job has been accepted and ends empty.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
    return Status::success();
  }
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, title.c_str(), CUPS_FORMAT_RAW,
                        1) != HTTP_STATUS_CONTINUE) {
    return fail();
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    std::string text = cups_error_text();
    cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0);
    return Error{text};
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) != IPP_STATUS_OK) return fail();
  return Status::success();
}

Result<OutputDevice> open_output_device(const std::string& path) {
  // O_NONBLOCK only for the open, so that a serial line without carrier does not hang it.
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{last_error_text()};
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return OutputDevice{fd};
}

Result<std::size_t> write_to_device(OutputDevice device, std::string_view bytes) {
  for (;;) {
    ssize_t written = write(descriptor_of(device), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return Error{last_error_text()};
  }
}

void close_output_device(OutputDevice device) {
  close(descriptor_of(device));
}

}  // namespace pardex
