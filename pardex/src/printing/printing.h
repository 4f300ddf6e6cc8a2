// Receipt printing: POST /print, the common print-and-answer step of POST /test and
// POST /drawer, the test receipt, and the print queue "chek_navbat" of receipts that failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_context.h"
#include "base_names.h"
#include "clock/clock.h"
#include "clock/local_time.h"
#include "http/http_message.h"
#include "http/route_reply.h"
#include "printing/siphash.h"
#include "store/file_ops.h"

namespace pardex {

inline constexpr const char* kPrintQueueDirName = "chek_navbat";

// POST /print with the body as read_json_body made it: decodes "escpos_base64", flushes the
// queue, prints; a receipt that fails to print is queued (202), or refused with 507 when it
// cannot be written to the queue.
RouteReply handle_print(AgentContext& context, const Result<Json>& body);

// The route handler of POST /print.
RouteReply print_route(AgentContext& context, HttpRequest& request);

// Prints the bytes on the selected printer under the print lock: 200 or 503. Never queues.
RouteReply print_and_reply(AgentContext& context, std::string_view bytes);

// The test receipt for a printer name at the current local time, or at the given time.
std::string test_receipt(const std::optional<std::string>& printer);
std::string test_receipt_at(const std::optional<std::string>& printer, const LocalTime& when);

// Prints the queue oldest first on the printer and returns how many queue files were listed
// and not printed. The caller holds the print lock.
std::uint64_t flush_print_queue(AgentContext& context, const std::optional<std::string>& printer);

// The names of the queue files in the open queue directory, in listing order. The entry's type
// is not looked at; a listing that fails part-way ends there.
std::vector<FileName> queue_files(OpenDirectory& queue_dir);

// Removes the temporary files that a write to the queue left when the program stopped before
// the rename. Their receipts were never answered, so the page still holds them. Run at start,
// before any request is served.
void remove_unanswered_queue_files(const std::filesystem::path& data_dir);

// Whether a file name has the extension "bin" exactly: the last "." is not the first
// character and "bin" in lower case follows it.
bool has_queue_extension(FileNameView file_name);

// A queue file's name without its extension: milliseconds since 1970 from the time in
// seconds, "-", and six lower-case hex digits of SipHash-1-3 over the 16 little-endian bytes
// of the nanosecond time.
std::string queue_file_stem(double secs, Uint128 nanos, const SipKey& key);

}  // namespace pardex
