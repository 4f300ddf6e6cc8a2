// Reading the settings file agent_sozlama.json; any failure reads as the empty object.
#include "json/json_reader.h"
#include "store/file_ops.h"
#include "store/settings.h"

namespace pardex {

Json load_settings(const std::filesystem::path& data_dir) {
  // Opened with every sharing mode, so a load never fails while a save renames the new
  // file into place.
  Result<std::string> bytes = read_whole_file(data_dir / kSettingsFileName);
  if (!bytes) return Json::object();
  Result<std::string> text = utf8_text(std::move(bytes).value());
  if (!text) return Json::object();
  Result<Json> value = parse_json(text.value());
  if (!value || !value.value().is_object()) return Json::object();
  return std::move(value).value();
}

}  // namespace pardex
