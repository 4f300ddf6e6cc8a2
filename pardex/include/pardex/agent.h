// What the shell may call of the receipt agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace pardex {

// What the server loop reports after every attempt to own port 9100.
enum class AgentNotice : std::uint8_t {
  None = 0,             // the agent owns the port
  OldAgentRunning = 1,  // an older receipt agent answers on the port
  PortBusy = 2,         // another program holds the port
};

using NoticeCallback = std::function<void(AgentNotice)>;

// The agent's endless server loop on 127.0.0.1:9100. Never returns.
[[noreturn]] void run_agent_server(std::filesystem::path data_dir, NoticeCallback on_notice);

}  // namespace pardex
