// The updater plugin: settings kept per application, handed to the update routine on request.
#include "plugins/updater_plugin.h"

#include <map>
#include <mutex>

namespace framework {
namespace {

// The facility's settings of each built application. An application lives until the process
// ends, so nothing is ever removed.
struct SettingsRegistry {
  std::mutex mutex;
  std::map<const detail::AppState*, velmora::UpdaterSettings> settings;
};

SettingsRegistry& registry() {
  static SettingsRegistry instance;
  return instance;
}

}  // namespace

Plugin updater_plugin(velmora::UpdaterTestSeam test) {
  return Plugin{
      "updater", [test = std::move(test)](AppHandle& app, const Json& section) -> Status {
        auto settings = velmora::updater_settings_from_config(section, app.config().version);
        if (!settings) return Error{settings.error()};
        settings.value().test = test;
        std::weak_ptr<detail::AppState> weak_app = app.state();
        settings.value().before_exit = [weak_app]() {
          if (auto state = weak_app.lock()) AppHandle(state).cleanup_before_exit();
        };
        std::lock_guard lock(registry().mutex);
        registry().settings.insert_or_assign(app.state().get(), std::move(settings).value());
        return Status::success();
      }};
}

Result<velmora::UpdaterSettings> app_updater_settings(const AppHandle& app) {
  std::lock_guard lock(registry().mutex);
  auto found = registry().settings.find(app.state().get());
  if (found == registry().settings.end()) return Error{"the updater plugin is not set up"};
  return found->second;
}

}  // namespace framework
