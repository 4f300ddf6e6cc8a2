// The single-instance facility as a plugin of the application.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace framework {

// Called in the running copy, on the main thread, once for each later start: the running
// application, that start's arguments (program name first) and its working directory.
using SingleInstanceCallback =
    std::function<void(AppHandle, std::vector<std::string>, std::string)>;

// While the application is built: the first copy takes the claim, keyed by the configuration's
// identifier, and receives hand-overs on the event loop; a later start hands over its arguments
// and working directory and ends the process with exit code 0.
Plugin single_instance_plugin(SingleInstanceCallback callback);

}  // namespace framework
