// Installer start on Linux: update packages are Windows installers, which cannot run here.
#include "updater/installer.h"

namespace velmora {

std::string_view update_target() {
  return "linux";
}

velmora::Status start_installer(const InstallerCommand& command) {
  return velmora::Error{"a Windows installer cannot be started on this system: " +
                        command_line(command)};
}

}  // namespace velmora
