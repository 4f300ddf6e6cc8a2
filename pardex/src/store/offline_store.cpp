// The offline receipt store: its three routes, the receipt id rule, the listing of stored
// records and their order.
#include "store/offline_store.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "json/json_body.h"
#include "json/json_reader.h"
#include "pardex/pyjson.h"
#include "store/file_ops.h"
#include "text/text.h"

namespace pardex {
namespace {

std::filesystem::path store_dir(const AgentContext& context) {
  return context.data_dir / kOfflineStoreDirName;
}

RouteReply saved_reply() {
  RouteReply reply;
  reply.body = Json::object();
  reply.body["status"] = "saqlandi";
  return reply;
}

bool is_receipt_id_value(const Json& value) {
  return value.is_string() && is_receipt_id(value.get_ref<const std::string&>());
}

// The record held by one entry of the store directory, or none.
std::optional<Json> read_record(const std::filesystem::path& path) {
  // The platform's own form of the name (UTF-16 on Windows), so that a name that is not valid
  // Unicode is judged like any other.
  const std::filesystem::path name = path.filename();
  if (!has_extension(FileNameView(name.native()), "json")) return std::nullopt;
  Result<std::string> bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  Result<std::string> text = utf8_text(std::move(bytes).value());
  if (!text) return std::nullopt;
  Result<Json> value = parse_json(text.value());
  if (!value || !value.value().is_object()) return std::nullopt;
  auto id = value.value().find("id");
  if (id == value.value().end() || !is_receipt_id_value(*id)) return std::nullopt;
  return std::move(value).value();
}

double saved_at_key(const Json& record) {
  if (!record.is_object()) return 0.0;
  auto saved_at = record.find("saved_at");
  if (saved_at == record.end()) return 0.0;
  switch (saved_at->type()) {
    case Json::value_t::number_integer:
      return static_cast<double>(saved_at->get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(saved_at->get<std::uint64_t>());
    case Json::value_t::number_float:
      return saved_at->get<double>();
    default:
      return 0.0;
  }
}

// Maps a double to an integer whose order is the IEEE 754 total order of the doubles: negative
// values have all bits but the sign flipped.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

const std::string* record_id(const Json& record) {
  if (!record.is_object()) return nullptr;
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return nullptr;
  return &id->get_ref<const std::string&>();
}

}  // namespace

bool is_receipt_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool has_json_extension(std::string_view file_name) {
  return has_extension(file_name, "json");
}

OfflineReceipts::OfflineReceipts(std::filesystem::directory_iterator listing)
    : listing_(std::move(listing)) {}

std::optional<Json> OfflineReceipts::next() {
  const std::filesystem::directory_iterator end;
  while (listing_ != end) {
    std::filesystem::path path = listing_->path();
    std::error_code error;
    listing_.increment(error);
    // A listing that fails part-way ends there.
    if (error) listing_ = end;
    if (std::optional<Json> record = read_record(path)) return record;
  }
  return std::nullopt;
}

OfflineReceipts offline_receipts(std::filesystem::directory_iterator listing) {
  return OfflineReceipts(std::move(listing));
}

bool receipt_order(const Json& a, const Json& b) {
  std::int64_t key_a = total_order_key(saved_at_key(a));
  std::int64_t key_b = total_order_key(saved_at_key(b));
  if (key_a != key_b) return key_a < key_b;
  const std::string* id_a = record_id(a);
  const std::string* id_b = record_id(b);
  if (id_b == nullptr) return false;
  if (id_a == nullptr) return true;
  return std::string_view(*id_a) < std::string_view(*id_b);
}

RouteReply get_offline(AgentContext& context, HttpRequest&) {
  std::vector<Json> records;
  std::error_code error;
  std::filesystem::directory_iterator listing(store_dir(context), error);
  if (!error) {
    OfflineReceipts receipts = offline_receipts(std::move(listing));
    while (std::optional<Json> record = receipts.next()) records.push_back(std::move(*record));
    std::stable_sort(records.begin(), records.end(), receipt_order);
  }
  RouteReply reply;
  reply.body = Json::object();
  reply.body["receipts"] = Json::array();
  for (Json& record : records) reply.body["receipts"].push_back(std::move(record));
  return reply;
}

RouteReply post_offline_keep(AgentContext& context, HttpRequest& request) {
  Result<Json> body = read_json_body(request);
  if (!body) return error_reply(400, body.error());
  return keep_receipt(context, std::move(body).value(), now_secs);
}

RouteReply keep_receipt(AgentContext& context, Json fields, double (*clock)()) {
  auto receipt = fields.find("body");
  if (receipt == fields.end() || !receipt->is_object()) return error_reply(400, "body kerak");
  auto id_value = fields.find("id");
  if (id_value == fields.end() || !is_receipt_id_value(*id_value)) {
    return error_reply(400, "id noto‘g‘ri");
  }
  std::string id = id_value->get<std::string>();

  Json record = Json::object();
  record["id"] = id;
  record["saved_at"] = clock();
  record["body"] = std::move(*receipt);
  std::string text = pyjson::dumps(record, false);
  if (text.size() > kMaxRecordBytes) return error_reply(400, "chek juda katta");

  std::filesystem::path dir = store_dir(context);
  if (Status made = make_directories(dir); !made) return disk_error_reply(made.error());
  std::filesystem::path record_file = dir / (id + ".json");
  // Two stores of one id at once would write its one temporary file together; one at a time,
  // the later one finds the record of the first.
  std::lock_guard store_lock(context.offline_store_lock);
  // The record stored first stays: a later store of the same id writes nothing.
  if (path_exists(record_file)) return saved_reply();
  // The record is on the disk under its final name before the page hears "saqlandi" and drops
  // its copy; a failed write leaves the temporary file, which the next store of the id reuses.
  if (Status written =
          write_file_atomically(dir / (id + ".tmp"), record_file, text, OnFailure::KeepTemporary);
      !written) {
    return disk_error_reply(written.error());
  }
  return saved_reply();
}

RouteReply post_offline_forget(AgentContext& context, HttpRequest& request) {
  Result<Json> body = read_json_body(request);
  if (!body) return error_reply(400, body.error());
  const Json& fields = body.value();
  auto ids = fields.find("ids");
  if (ids == fields.end() || !ids->is_array()) return error_reply(400, "ids kerak");

  std::filesystem::path dir = store_dir(context);
  std::uint64_t count = 0;
  for (const Json& id : *ids) {
    if (!is_receipt_id_value(id)) continue;
    if (remove_file(dir / (id.get<std::string>() + ".json"))) ++count;
  }
  RouteReply reply;
  reply.body = Json::object();
  reply.body["status"] = "ok";
  reply.body["o‘chdi"] = count;
  return reply;
}

}  // namespace pardex
