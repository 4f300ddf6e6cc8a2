// Writing the settings file agent_sozlama.json. The text goes to a temporary file first and
// then replaces the settings file in one durable rename, so a reader (a concurrent POST
// /printer, or the next start after a crash or a power cut) sees the old or the new settings,
// never a half-written file.
#include <mutex>
#include <string>

#include "pardex/pyjson.h"
#include "store/file_ops.h"
#include "store/settings.h"

namespace pardex {
namespace {

constexpr const char* kSettingsTempFileName = "agent_sozlama.json.tmp";

// Two saves at once would otherwise write the one temporary file together.
std::mutex& settings_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Status save_settings(AgentContext& context, const Json& settings) {
  if (Status made = make_directories(context.data_dir); !made) return made;
  std::string text = pyjson::dumps(settings, false);

  std::filesystem::path temp_file = context.data_dir / kSettingsTempFileName;
  std::filesystem::path settings_file = context.data_dir / kSettingsFileName;
  std::lock_guard lock(settings_write_mutex());
  return write_file_atomically(temp_file, settings_file, text, OnFailure::RemoveTemporary);
}

}  // namespace pardex
