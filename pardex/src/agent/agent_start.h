// The agent's start: the built-in origin patterns and the shared state built once from the
// settings.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agent/agent_context.h"
#include "base_names.h"
#include "printing/printer_backend.h"

namespace pardex {

// The maker's internet domain; the built-in origin patterns are formed from it.
inline constexpr std::string_view MAKER_DOMAIN = "velmora.uz";

// The four built-in allowed origin patterns, in order.
extern const std::array<std::string, 4> DEFAULT_ORIGINS;

// The context the loop shares with every request thread: the data directory, the built-in
// origins followed by the settings' "origins" strings, the backend, and the settings'
// "printer" string (none when it is not a string).
AgentContextPtr build_agent_context(std::filesystem::path data_dir, const Json& settings,
                                    std::unique_ptr<PrinterBackend> backend);

}  // namespace pardex
