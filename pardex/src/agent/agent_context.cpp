// The shared agent state's one accessor that every route uses.
#include "agent/agent_context.h"

namespace pardex {

std::optional<std::string> current_printer(AgentContext& context) {
  std::lock_guard lock(context.selected_printer_mutex);
  return context.selected_printer;
}

}  // namespace pardex
