// The offline receipt store: receipts that the page took while the internet was down, one
// JSON file each in the directory "chek_internetsiz" of the data directory, kept until the page
// asks to forget them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "agent/agent_context.h"
#include "base_names.h"
#include "http/http_message.h"
#include "http/route_reply.h"

namespace pardex {

inline constexpr const char* kOfflineStoreDirName = "chek_internetsiz";
inline constexpr std::size_t kMaxRecordBytes = 256000;

// GET /offline: every stored record, oldest first.
RouteReply get_offline(AgentContext& context, HttpRequest& request);
// POST /offline/keep: stores {"id", "body"} once per id.
RouteReply post_offline_keep(AgentContext& context, HttpRequest& request);
// Steps of POST /offline/keep after the body is read, with the clock that gives "saved_at".
RouteReply keep_receipt(AgentContext& context, Json fields, double (*clock)());
// POST /offline/forget: deletes the records of the ids listed under "ids".
RouteReply post_offline_forget(AgentContext& context, HttpRequest& request);

// The lower-case text form of a UUID: 36 bytes, "-" at 8, 13, 18 and 23, otherwise 0-9 a-f.
bool is_receipt_id(std::string_view text);

// True when the text after the last "." of the name is exactly "json" and that "." is not the
// name's first character.
bool has_json_extension(std::string_view file_name);

// The records of a store directory listing, read one entry at a time in listing order. An
// entry is a record when its name has the extension "json" and it holds a JSON object whose
// "id" is a receipt id; everything else is passed over without a word.
class OfflineReceipts {
 public:
  explicit OfflineReceipts(std::filesystem::directory_iterator listing);
  // The next record, or none at the end of the listing.
  std::optional<Json> next();

 private:
  std::filesystem::directory_iterator listing_;
};

OfflineReceipts offline_receipts(std::filesystem::directory_iterator listing);

// True when record a comes before record b: "saved_at" (as a double, 0.0 when it is not a
// number) under the IEEE 754 total order, then "id" by its bytes, a missing id first.
bool receipt_order(const Json& a, const Json& b);

}  // namespace pardex
