// Receipt printing: POST /print, the common print-and-answer step of POST /test and
// POST /drawer, the test receipt, and the print queue "chek_navbat" of receipts that failed.
#include "printing/printing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>

#include "clock/clock.h"
#include "json/json_body.h"
#include "store/file_ops.h"
#include "text/text.h"

namespace pardex {
namespace {

RouteReply status_reply(std::uint16_t status, Json body) {
  return {status, std::move(body)};
}

RouteReply bad_print_body() {
  return error_reply(400, "escpos_base64 kerak");
}

SipKey fresh_random_key() {
  std::random_device source;
  auto word = [&source] {
    return (static_cast<std::uint64_t>(source()) << 32) | static_cast<std::uint64_t>(source());
  };
  const std::uint64_t k0 = word();
  return SipKey{k0, word()};
}

// A name that write_queue_file gives its temporary file: decimal digits, "-", six lower-case
// hex digits, ".tmp".
bool is_queue_temporary_name(FileNameView name) {
  constexpr std::size_t kTail = 1 + 6 + 4;  // "-", the suffix, ".tmp"
  if (name.size() <= kTail || !has_extension(name, "tmp")) return false;
  const std::size_t dash = name.size() - kTail;
  auto is_digit = [](auto c) { return c >= '0' && c <= '9'; };
  auto is_hex = [&](auto c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
  if (!std::all_of(name.begin(), name.begin() + dash, is_digit) || name[dash] != '-') return false;
  return std::all_of(name.begin() + dash + 1, name.begin() + dash + 7, is_hex);
}

// Writes the receipt under a ".tmp" name and renames it to its ".bin" name, both on the disk
// before the reply, so that the queue never lists a half-written receipt and a receipt
// answered with 202 survives a power cut. A failure leaves no queue file: the page, told
// so, sends the receipt again, which must then not print twice.
Status write_queue_file(const std::filesystem::path& queue_dir, std::string_view bytes) {
  if (Status made = make_directories(queue_dir); !made) return made;
  const std::string stem = queue_file_stem(now_secs(), now_nanos(), fresh_random_key());
  return write_file_atomically(queue_dir / (stem + ".tmp"), queue_dir / (stem + ".bin"), bytes,
                               OnFailure::RemoveWritten);
}

}  // namespace

bool has_queue_extension(FileNameView file_name) {
  return has_extension(file_name, "bin");
}

void remove_unanswered_queue_files(const std::filesystem::path& data_dir) {
  Result<OpenDirectory> queue = open_directory(data_dir / kPrintQueueDirName);
  if (!queue) return;
  for (const FileName& name : list_file_names(queue.value(), is_queue_temporary_name)) {
    (void)remove_file(queue.value(), name);
  }
}

std::string queue_file_stem(double secs, Uint128 nanos, const SipKey& key) {
  const double millis = secs * 1000.0;
  std::uint64_t whole_millis = 0;
  if (millis >= 18446744073709551616.0) {
    whole_millis = UINT64_MAX;
  } else if (millis > 0) {  // also false for NaN
    whole_millis = static_cast<std::uint64_t>(millis);
  }
  char time_bytes[16];
  for (int i = 0; i < 16; ++i) time_bytes[i] = static_cast<char>((nanos >> (8 * i)) & 0xFF);
  const std::uint64_t hash = siphash13(key, std::string_view(time_bytes, sizeof time_bytes));
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(hash & 0xFFFFFF));
  return std::to_string(whole_millis) + "-" + suffix;
}

std::vector<FileName> queue_files(OpenDirectory& queue_dir) {
  return list_file_names(queue_dir, has_queue_extension);
}

std::uint64_t flush_print_queue(AgentContext& context, const std::optional<std::string>& printer) {
  Result<OpenDirectory> queue = open_directory(context.data_dir / kPrintQueueDirName);
  if (!queue) return 0;
  std::vector<FileName> names = queue_files(queue.value());
  if (names.empty()) return 0;
  // Oldest first: plain names in the platform's own form (bytes, or UTF-16 code units on
  // Windows), taken from a heap, so that a printer that fails at once costs no full sort.
  const auto oldest_first = std::greater<>();
  std::make_heap(names.begin(), names.end(), oldest_first);
  std::uint64_t printed = 0;
  for (auto end = names.end(); end != names.begin(); --end) {
    std::pop_heap(names.begin(), end, oldest_first);
    const FileName& name = *(end - 1);
    Result<std::string> content = read_whole_file(queue.value(), name);
    if (!content) break;
    if (!context.backend->print_raw(content.value(), printer)) break;
    (void)remove_file(queue.value(), name);  // a failed delete prints the file again next time
    ++printed;
  }
  return names.size() - printed;
}

RouteReply handle_print(AgentContext& context, const Result<Json>& body) {
  if (!body) return bad_print_body();
  const Json& object = body.value();
  const auto field = object.find("escpos_base64");
  if (field == object.end() || !field->is_string()) return bad_print_body();
  std::optional<std::string> receipt =
      decode_base64_strict(filter_base64_chars(field->get_ref<const std::string&>()));
  if (!receipt) return bad_print_body();

  // The name is copied before waiting, so a POST /printer meanwhile does not redirect it.
  const std::optional<std::string> printer = current_printer(context);
  std::lock_guard print_lock(context.print_lock);
  flush_print_queue(context, printer);
  const Status printed = context.backend->print_raw(*receipt, printer);
  if (printed) return status_reply(200, Json{{"status", "bosildi"}});

  // The receipt stays with the page unless it is safely in the queue.
  const Status queued = write_queue_file(context.data_dir / kPrintQueueDirName, *receipt);
  if (!queued) return disk_error_reply(queued.error());
  return status_reply(202, Json{{"status", "navbatda"}, {"sabab", cut_text(printed.error())}});
}

RouteReply print_route(AgentContext& context, HttpRequest& request) {
  return handle_print(context, read_json_body(request));
}

RouteReply print_and_reply(AgentContext& context, std::string_view bytes) {
  std::lock_guard print_lock(context.print_lock);
  const std::optional<std::string> printer = current_printer(context);
  const Status printed = context.backend->print_raw(bytes, printer);
  if (!printed) return error_reply(503, "Printer javob bermadi: " + cut_text(printed.error()));
  return status_reply(200, Json{{"status", "ok"}});
}

std::string test_receipt_at(const std::optional<std::string>& printer, const LocalTime& when) {
  const std::string name = printer && !printer->empty() ? *printer : "sukut";
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", when.year, when.month, when.day,
                when.hour, when.minute);
  const std::string text = "Velmora\nSinov cheki\nPrinter: " + name + "\n" + stamp + "\n";
  std::string bytes = "\x1b\x40";
  for (unsigned char c : text) {
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {  // the first byte of a longer character
      bytes.push_back('?');
    }
  }
  bytes += "\n\n\n";
  bytes += std::string("\x1d\x56\x42\x00", 4);
  return bytes;
}

std::string test_receipt(const std::optional<std::string>& printer) {
  return test_receipt_at(printer, local_time_now());
}

}  // namespace pardex
