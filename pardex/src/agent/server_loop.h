// The agent's server loop: owning the port (or probing whoever holds it), serving, and the
// pause between attempts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "agent/agent_start.h"
#include "base_names.h"
#include "http/agent_host.h"
#include "pardex/agent.h"
#include "pardex/thread_start.h"
#include "printing/printer_backend.h"

namespace pardex {

class HttpServer;

inline constexpr std::chrono::milliseconds kAttemptPause{3000};

// Asks whoever holds the port whether it is an older receipt agent: OldAgentRunning when
// its answer to GET /health holds "versiya" in double quotes, PortBusy otherwise.
AgentNotice probe_old_agent(std::uint16_t port = kAgentPort);

// What the loop runs with. The product path (run_agent_server) uses the port 9100, a
// 3-second pause and the platform's printer backend, and never stops; tests choose their own.
struct AgentLoopOptions {
  std::uint16_t port = kAgentPort;
  std::chrono::milliseconds pause = kAttemptPause;
  std::unique_ptr<PrinterBackend> backend;
  // Starts the thread of one request.
  ThreadStarter start_request_thread = start_detached_thread;
};

// Ends a loop that tests run: wakes its pause, and ends the accept loop of a serving phase so
// that serving ends as after an accept failure.
class LoopStop {
 public:
  void request();
  bool requested();
  // Ends the serving phase now running as an accept failure would; the loop goes on.
  void end_serving();
  // Sleeps for the pause; false when a stop was requested before or during it.
  bool sleep(std::chrono::milliseconds duration);
  // The server of the serving phase now running, or none between phases.
  void serving_on(HttpServer* server);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  HttpServer* server_ = nullptr;
};

// The server loop. Without a stop it never returns; with one it returns once the stop has
// been requested.
void run_agent_loop(std::filesystem::path data_dir, NoticeCallback on_notice,
                    AgentLoopOptions options, LoopStop* stop);

}  // namespace pardex
