// Reading a POST request's body as a JSON object.
#include "json/json_body.h"

#include <utility>

#include "json/json_reader.h"

namespace pardex {

Result<Json> read_json_body(HttpRequest& request) {
  // A failed read returns the read's own error text unchanged.
  Result<std::string> bytes = request.read_body();
  if (!bytes) return Error{bytes.error()};
  Result<std::string> text = utf8_text(std::move(bytes).value());
  if (!text) return Error{text.error()};
  // Only a truly empty body counts as {}. A body of whitespace alone still goes to parse_json.
  if (text.value().empty()) return Json::object();
  Result<Json> value = parse_json(text.value());
  if (!value) return value;
  // Arrays, strings, numbers and literals are refused even when they are valid JSON.
  if (!value.value().is_object()) return Error{"obyekt kerak"};
  return value;
}

}  // namespace pardex
