// The agent's start: the built-in origins and the shared state built from the settings.
#include "agent/agent_start.h"

#include <utility>

namespace pardex {

// The maker's domain and its subdomains over HTTPS, and any port on the two loopback hosts over
// HTTP, with "*" kept literally in each pattern.
const std::array<std::string, 4> DEFAULT_ORIGINS = {
    "https://" + std::string(MAKER_DOMAIN),
    "https://*." + std::string(MAKER_DOMAIN),
    "http://localhost:*",
    "http://127.0.0.1:*",
};

// The built-in patterns always come first and the settings' strings follow. Non-string elements, a
// non-array "origins" and a non-string "printer" are skipped without error, and duplicates are
// kept.
AgentContextPtr build_agent_context(std::filesystem::path data_dir, const Json& settings,
                                    std::unique_ptr<PrinterBackend> backend) {
  auto context = std::make_shared<AgentContext>();
  context->data_dir = std::move(data_dir);
  context->allowed_origins.assign(DEFAULT_ORIGINS.begin(), DEFAULT_ORIGINS.end());
  if (auto origins = settings.find("origins"); origins != settings.end() && origins->is_array()) {
    for (const Json& element : *origins) {
      if (element.is_string()) context->allowed_origins.push_back(element.get<std::string>());
    }
  }
  if (auto printer = settings.find("printer"); printer != settings.end() && printer->is_string()) {
    context->selected_printer = printer->get<std::string>();
  }
  context->backend = std::move(backend);
  return context;
}

}  // namespace pardex
