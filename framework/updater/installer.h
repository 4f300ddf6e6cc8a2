// Update installers: recognising a package's kind, the passive-mode command that starts it, and
// writing it to a file of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.h"

namespace velmora {

enum class InstallerKind { Msi, Exe };

// Recognised by the package's first bytes; anything else is "not a recognised installer".
velmora::Result<InstallerKind> recognise_installer(std::string_view package);

struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// MSI packages go through msiexec; executable installers take the switch themselves.
InstallerCommand passive_install_command(InstallerKind kind, const std::filesystem::path& file);

// The command as one line, each part quoted when it holds a blank.
std::string command_line(const InstallerCommand& command);

// Writes the package to a new file in `dir` with the extension its kind needs.
velmora::Result<std::filesystem::path> write_installer(std::string_view package, InstallerKind kind,
                                                       const std::filesystem::path& dir);

// The operating system name that update endpoints know this build by.
std::string_view update_target();

// Starts the installer without waiting for it.
velmora::Status start_installer(const InstallerCommand& command);

}  // namespace velmora
