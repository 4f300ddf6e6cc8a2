// The Linux printer backend: CUPS destinations and the serial ports present on the system; raw
// bytes go to a device path or to a raw CUPS job.
#include <cups/cups.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "com_port.h"
#include "platform/posix/os_error.h"
#include "platform/posix/serial_ports.h"
#include "printer_backend.h"

namespace pardex {
namespace {

const char* const kNoDefaultPrinter = "sukut printer yo‘q";
const char* const kShortWrite = "failed to write whole buffer";
const char* const kJobName = "chek";

// CUPS failures in the same form as the system's: its message, then the IPP status code.
std::string cups_error_text() {
  return std::string(cupsLastErrorString()) + " (os error " +
         std::to_string(static_cast<int>(cupsLastError())) + ")";
}

void append_cups_destinations(std::vector<PrinterEntry>& entries) {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    // Instances are option presets of a queue, not printers of their own.
    if (dests[i].instance == nullptr) entries.push_back({dests[i].name, "printer"});
  }
  cupsFreeDests(count, dests);
}

Status write_to_device(const std::string& path, std::string_view bytes) {
  // O_NONBLOCK only for the open, so that a serial line without carrier does not hang it.
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{os_error_text(errno)};
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  Status result;
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      result = Error{os_error_text(errno)};
      break;
    }
    if (written == 0) {
      result = Error{kShortWrite};
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  close(fd);
  return result;
}

Status print_to_cups(const std::string& printer, std::string_view bytes) {
  // Asked first so that a missing printer gets CUPS's own "does not exist" text rather than
  // the bare HTTP failure of a job request.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
  if (dest == nullptr) return Error{cups_error_text()};
  cupsFreeDests(1, dest);

  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), kJobName, 0, nullptr);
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
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, kJobName, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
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

class CupsPrinterBackend final : public PrinterBackend {
 public:
  std::vector<PrinterEntry> list_printers() const override {
    std::vector<PrinterEntry> entries;
    append_cups_destinations(entries);
    std::vector<std::string> ports = serial_port_paths();
    sort_unique_port_names(ports);
    for (std::string& port : ports) entries.push_back({std::move(port), "port"});
    return entries;
  }

  Status print_raw(std::string_view bytes,
                   const std::optional<std::string>& printer) const override {
    if (printer && !printer->empty()) {
      if (printer->starts_with("/dev/")) return write_to_device(*printer, bytes);
      return print_to_cups(*printer, bytes);
    }
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (dest == nullptr) {
      if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || cupsLastError() == IPP_STATUS_OK) {
        return Error{kNoDefaultPrinter};
      }
      return Error{cups_error_text()};
    }
    std::string name = dest->name;
    cupsFreeDests(1, dest);
    return print_to_cups(name, bytes);
  }
};

}  // namespace

std::unique_ptr<PrinterBackend> make_platform_printer_backend() {
  return std::make_unique<CupsPrinterBackend>();
}

}  // namespace pardex
