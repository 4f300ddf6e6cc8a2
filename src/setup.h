// The setup hook: the shell's own start-up work once the event loop is ready.
#pragma once

#include <filesystem>

#include "framework/app.h"

namespace shell {

// What the agent thread owns: the way back to the shell, and the agent's data directory.
struct AgentLaunch {
  framework::AppHandle app_handle;
  std::filesystem::path data_dir;
};

// The agent's data directory: "pardex" in the application's local data folder, or the relative
// "pardex" when that folder cannot be determined.
std::filesystem::path agent_data_dir(const framework::AppHandle& app);

// Creates the window "main" from the first window entry of the configuration, with its page-load
// hook and permission rule. Returns the framework's error when the window cannot be created.
framework::Status create_main_window(framework::AppHandle& app);

// Runs the start-up update to its end, starts the receipt agent on a detached thread, then
// creates the window "main" with `create_main_window`.
framework::Status setup_shell(framework::AppHandle& app);

}  // namespace shell
