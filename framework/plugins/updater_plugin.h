// The updater facility as a plugin of the application: its settings come from the
// configuration's "updater" section, completed from the application.
#pragma once

#include "framework/app.h"
#include "updater/updater.h"

namespace framework {

// Reads and keeps the settings while the application is built; a section that cannot be read
// fails the build. Only tests pass `test`, which the kept settings then carry.
Plugin updater_plugin(velmora::UpdaterTestSeam test = {});

// The settings of the application's updater plugin, with the application's version and a
// before-exit hook that runs the application's clean-up. Fails when no updater plugin was set up.
Result<velmora::UpdaterSettings> app_updater_settings(const AppHandle& app);

}  // namespace framework
