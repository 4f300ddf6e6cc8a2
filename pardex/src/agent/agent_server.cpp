// The receipt agent's entry for the shell: the server loop on port 9100 with the platform's
// printer backend, for the life of the process.
#include "agent/server_loop.h"
#include "base_names.h"
#include "pardex/agent.h"

namespace pardex {

void run_agent_server(std::filesystem::path data_dir, NoticeCallback on_notice) {
  AgentLoopOptions options;
  options.port = kAgentPort;
  options.pause = kAttemptPause;
  options.backend = make_platform_printer_backend();
  run_agent_loop(std::move(data_dir), std::move(on_notice), std::move(options), nullptr);
  fatal_stop("agent", "the server loop ended");  // unreachable: nothing can stop it
}

}  // namespace pardex
