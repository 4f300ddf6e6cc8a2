// The single-instance check as the application runs it while it is built.
#include <cstdlib>

#include "single_instance/single_instance.h"

namespace velmora {

velmora::Result<std::unique_ptr<InstanceReceiver>> enforce_single_instance(
    std::string_view identifier, GMainContext* context, HandOverCallback on_hand_over) {
  auto claim = claim_single_instance(identifier, context, std::move(on_hand_over));
  if (!claim) return velmora::Error{claim.error()};
  if (auto* receiver = std::get_if<std::unique_ptr<InstanceReceiver>>(&claim.value())) {
    return std::move(*receiver);
  }
  // A later start: whether the hand-over was taken is not looked at.
  (void)send_hand_over(identifier, current_hand_over());
  std::exit(0);
}

}  // namespace velmora
