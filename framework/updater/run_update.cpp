// The start-up update routine: the order of the steps and its two time-outs.
#include "updater/run_update.h"

namespace velmora {

velmora::Status run_update(const UpdaterSettings& settings) {
  UpdaterBuilder builder = updater_builder(settings);
  builder.timeout(UPDATE_CHECK_TIMEOUT);
  auto updater = builder.build();
  if (!updater) return velmora::Error{updater.error()};

  auto checked = updater.value().check();
  if (!checked) return velmora::Error{checked.error()};
  if (!checked.value()) return velmora::Status::success();

  UpdateDescription& update = *checked.value();
  update.download_timeout = UPDATE_DOWNLOAD_TIMEOUT;
  return updater.value().download_and_install(
      update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

}  // namespace velmora
