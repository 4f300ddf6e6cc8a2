// The single-instance plugin: the facility's check run while the application is built, its
// receiver kept until the application's clean-up.
#include "plugins/single_instance_plugin.h"

#include "single_instance/single_instance.h"

namespace framework {

Plugin single_instance_plugin(SingleInstanceCallback callback) {
  return Plugin{
      "single-instance", [callback = std::move(callback)](AppHandle& app, const Json&) -> Status {
        // The receiver must not keep the application alive through its callback.
        std::weak_ptr<detail::AppState> weak_app = app.state();
        auto receiver = velmora::enforce_single_instance(
            app.config().identifier, nullptr, [weak_app, callback](velmora::HandOver hand_over) {
              if (auto state = weak_app.lock()) {
                callback(AppHandle(state), std::move(hand_over.arguments),
                         std::move(hand_over.working_directory));
              }
            });
        if (!receiver) return Error{receiver.error()};
        std::shared_ptr<velmora::InstanceReceiver> held = std::move(receiver).value();
        app.on_cleanup([held]() mutable { held.reset(); });
        return Status::success();
      }};
}

}  // namespace framework
