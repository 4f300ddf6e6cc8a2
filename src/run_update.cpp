// The start-up update routine: the order of the steps and its two time-outs.
#include "run_update.h"

namespace shell {

velmora::Status run_update(const velmora::UpdaterSettings& settings, UpdateTimeouts timeouts) {
  velmora::UpdaterBuilder builder = velmora::updater_builder(settings);
  builder.timeout(timeouts.check);
  auto updater = builder.build();
  if (!updater) return velmora::Error{updater.error()};

  auto checked = updater.value().check();
  if (!checked) return velmora::Error{checked.error()};
  if (!checked.value()) return velmora::Status::success();

  velmora::UpdateDescription& update = *checked.value();
  // The check hands the description over without a time-out of its own.
  update.download_timeout = timeouts.download;
  return updater.value().download_and_install(
      update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

}  // namespace shell
