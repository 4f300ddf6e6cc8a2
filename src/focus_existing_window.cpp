// Bringing the running copy's window forward for a later start.
#include "focus_existing_window.h"

#include "agent_notice.h"

namespace shell {

void focus_existing_window(framework::AppHandle app, std::vector<std::string> arguments,
                           std::string working_directory) {
  if (auto window = main_webview_window(app)) {
    // A failed step only loses its own effect; the next one is tried all the same.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
  (void)arguments;
  (void)working_directory;
}

}  // namespace shell
