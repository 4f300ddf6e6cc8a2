// The start-up update routine: the order of the steps and its two time-outs.
#include "updater/run_update.h"

namespace velmora {

pardex::Status run_update(const UpdaterSettings& settings) {
  UpdaterBuilder builder = updater_builder(settings);
  builder.timeout(UPDATE_CHECK_TIMEOUT);
  auto updater = builder.build();
  if (!updater) return pardex::Error{updater.error()};

  auto checked = updater.value().check();
  if (!checked) return pardex::Error{checked.error()};
  if (!checked.value()) return pardex::Status::success();

  UpdateDescription& update = *checked.value();
  update.download_timeout = UPDATE_DOWNLOAD_TIMEOUT;
  return updater.value().download_and_install(
      update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

}  // namespace velmora
