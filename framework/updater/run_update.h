// The shell's start-up update: check once for a newer version and install it if one exists.
#pragma once

#include <chrono>

#include "updater/updater.h"
#include "velmora/result.h"

namespace velmora {

// Bounds the check request as a whole.
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{4};
// Bounds the package download as a whole.
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT{120};

// Success means no update exists. When an installer starts, the process ends inside and this
// never returns. Every failure is handed back; the caller ignores it and start-up goes on.
// `settings` are the application's updater settings, before-exit hook included.
velmora::Status run_update(const UpdaterSettings& settings);

}  // namespace velmora
