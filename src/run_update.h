// The shell's start-up update: check once for a newer version and install it if one exists.
#pragma once

#include <chrono>

#include "updater/updater.h"
#include "velmora/result.h"

namespace shell {

// Bounds the check request as a whole.
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{4};
// Bounds the package download as a whole.
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT{120};

struct UpdateTimeouts {
  std::chrono::milliseconds check = UPDATE_CHECK_TIMEOUT;
  std::chrono::milliseconds download = UPDATE_DOWNLOAD_TIMEOUT;
};

// Success means no update exists. When an installer starts, the process ends inside and this
// never returns. Every failure is handed back; the caller ignores it and start-up goes on.
// `settings` are the application's updater settings, before-exit hook included; the start-up
// uses the default time-outs.
velmora::Status run_update(const velmora::UpdaterSettings& settings, UpdateTimeouts timeouts = {});

}  // namespace shell
