// Reading the settings file agent_sozlama.json; any failure reads as the empty object.
#include <fstream>
#include <iterator>
#include <system_error>

#include "json_reader.h"
#include "settings.h"

namespace pardex {
namespace {

// Anything other than an existing regular file, including a directory, gives nullopt. The
// error_code overload makes the check report failure instead of throwing.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only bad() marks a real read error, since reading to the end already sets eofbit.
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// A file that is not UTF-8, not JSON, or JSON that is not an object reads as the empty object, so
// callers can always index keys.
Json load_settings(const std::filesystem::path& data_dir) {
  std::optional<std::string> bytes = read_whole_file(data_dir / kSettingsFileName);
  if (!bytes) return Json::object();
  Result<std::string> text = utf8_text(std::move(*bytes));
  if (!text) return Json::object();
  Result<Json> value = parse_json(text.value());
  if (!value || !value.value().is_object()) return Json::object();
  return std::move(value).value();
}

}  // namespace pardex
