// The platform printer backend against a real spooler: a private cupsd whose raw queues deliver
// to listeners of this test (run under with_private_cupsd.sh; under Wine through winspool).
#include <algorithm>

#include <gtest/gtest.h>

#include "printing/printer_backend.h"
#include "support/print_sink.h"

namespace pardex {
namespace {

using pardex::testing::PrintSink;

// Every byte value, ESC/POS commands among them, so that any conversion on the way shows.
std::string receipt_bytes(std::size_t size) {
  // The receipt begins with 25 bytes of ESC/POS commands and UTF-8 text, then is padded with bytes
  // counting 0 to 255 until it reaches the size. A size below 25 returns the prefix unchanged.
  std::string bytes =
      "\x1b@\x1b!\x08"
      "Kassa \xe2\x80\x98"
      "chek\xe2\x80\x99\n\x1dV\x01";
  for (std::size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

bool has_os_error_code(const std::string& text) {
  // An empty text fails the find, so back() is never reached on it.
  return text.find(" (os error ") != std::string::npos && text.back() == ')';
}

// Queues "kassa" (the default), "ikkinchi", "yopiq", which rejects jobs, and with CUPS "COM5".
class SpoolerWithPrinters : public ::testing::Test {
 protected:
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

TEST_F(SpoolerWithPrinters, NamedPrinterReceivesTheBytesUnchanged) {
  PrintSink sink("ikkinchi");
  // The sizes are 300 bytes and 1 MiB.
  for (std::size_t size : {std::size_t{300}, std::size_t{1} << 20}) {
    std::string bytes = receipt_bytes(size);
    Status status = backend_->print_raw(bytes, std::string("ikkinchi"));
    ASSERT_TRUE(status.ok()) << status.error();
    std::optional<std::string> job = sink.next_job();
    ASSERT_TRUE(job.has_value()) << "no job of " << size << " bytes reached the printer";
    // The comparison is done with == inside EXPECT_TRUE so that a mismatch prints sizes instead of
    // a megabyte of bytes.
    EXPECT_TRUE(*job == bytes) << "job of " << size << " bytes arrived as " << job->size()
                               << " different bytes";
  }
}

TEST_F(SpoolerWithPrinters, NoNameAndEmptyNameMeanTheDefaultPrinter) {
  PrintSink sink("kassa");
  const std::optional<std::string> choices[] = {std::nullopt, std::string()};
  for (const std::optional<std::string>& choice : choices) {
    // The two jobs get different endings so that each arrival can be matched to its call.
    std::string bytes = receipt_bytes(100) + (choice ? "empty name" : "no name");
    Status status = backend_->print_raw(bytes, choice);
    ASSERT_TRUE(status.ok()) << status.error();
    std::optional<std::string> job = sink.next_job();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(*job, bytes);
  }
}

TEST_F(SpoolerWithPrinters, ListsSpoolerPrintersBeforePorts) {
  std::vector<PrinterEntry> entries = backend_->list_printers();
  std::vector<std::string> printers;
  for (const PrinterEntry& entry : entries) {
    if (entry.kind == "printer") printers.push_back(entry.name);
  }
  // COM5 is removed because only the CUPS spooler has that queue. Ports must all follow the
  // printers.
  std::erase(printers, "COM5");
  std::sort(printers.begin(), printers.end());
  EXPECT_EQ(printers, (std::vector<std::string>{"ikkinchi", "kassa", "yopiq"}));
  auto first_port = std::find_if(entries.begin(), entries.end(),
                                 [](const PrinterEntry& e) { return e.kind == "port"; });
  EXPECT_TRUE(std::all_of(first_port, entries.end(),
                          [](const PrinterEntry& e) { return e.kind == "port"; }));
}

TEST_F(SpoolerWithPrinters, UnknownPrinterFailsWithASystemErrorText) {
  // "COM" with four digits is no serial port name: it is looked up as a printer.
  for (const char* name : {"yoq-printer", "COM1234"}) {
    Status status = backend_->print_raw("\x1b@", std::string(name));
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_TRUE(has_os_error_code(status.error())) << status.error();
  }
}

// What holds for the CUPS backend only.
using CupsSpooler = SpoolerWithPrinters;

TEST_F(CupsSpooler, RejectingPrinterFailsWithTheSpoolerText) {
  Status status = backend_->print_raw("\x1b@", std::string("yopiq"));
  ASSERT_FALSE(status.ok());
  // CUPS's own message is passed on whole, with its code appended.
  EXPECT_EQ(status.error(), "Destination \"yopiq\" is not accepting jobs. (os error 1286)");
}

TEST_F(CupsSpooler, ComPortNamesArePrinterNames) {
  // On CUPS, a COM-style name goes to the queue of that name and not to a serial device.
  PrintSink sink("COM5");
  std::string bytes = receipt_bytes(64);
  Status status = backend_->print_raw(bytes, std::string("COM5"));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(sink.next_job(), bytes);
}

TEST_F(SpoolerWithPrinters, EmptyJobSucceeds) {
  Status status = backend_->print_raw("", std::string("ikkinchi"));
  EXPECT_TRUE(status.ok()) << status.error();
}

class SpoolerWithoutPrinters : public ::testing::Test {
 protected:
  std::unique_ptr<PrinterBackend> backend_ = make_platform_printer_backend();
};

TEST_F(SpoolerWithoutPrinters, DefaultPrinterIsMissing) {
  const std::optional<std::string> choices[] = {std::nullopt, std::string()};
  for (const std::optional<std::string>& choice : choices) {
    // Without printers, both no name and an empty name fail with the agent's own text, not an OS
    // error.
    Status status = backend_->print_raw("\x1b@", choice);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "sukut printer yo‘q");
  }
}

TEST_F(SpoolerWithoutPrinters, ListsNoPrinters) {
  // Port entries may still appear; only spooler printers must be absent.
  for (const PrinterEntry& entry : backend_->list_printers()) {
    EXPECT_EQ(entry.kind, "port") << entry.name;
  }
}

}  // namespace
}  // namespace pardex
