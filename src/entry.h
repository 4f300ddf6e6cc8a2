// The program's start-up as `main` runs it.
#pragma once

#include <vector>

#include "framework/app.h"

namespace shell {

using ContextMaker = framework::AppContext (*)(framework::AssetSet);

// Registers "single-instance" (with focus_existing_window) and "updater", then `extra_plugins`,
// sets the setup hook, builds the context with `make_context` on a thread with an 8 MiB stack,
// builds the application and runs it. Never returns: the process ends with code 0 after the
// last window, or with a fatal stop.
[[noreturn]] void run_velmora(ContextMaker make_context,
                              std::vector<framework::Plugin> extra_plugins = {});

}  // namespace shell
