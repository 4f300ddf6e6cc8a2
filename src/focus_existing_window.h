// The single-instance callback: a later start of the program brings the running copy's window
// forward.
#pragma once

#include <string>
#include <vector>

#include "framework/app.h"

namespace shell {

// Unminimises, shows and focuses the window "main" when it exists, each step whatever the one
// before reported. The later start's arguments and working directory carry no meaning here.
void focus_existing_window(framework::AppHandle app, std::vector<std::string> arguments,
                           std::string working_directory);

}  // namespace shell
