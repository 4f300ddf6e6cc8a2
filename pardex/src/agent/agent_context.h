// The agent's state shared by the server loop and every request thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printing/printer_backend.h"

namespace pardex {

struct AgentContext {
  std::filesystem::path data_dir;
  std::vector<std::string> allowed_origins;  // fixed after start, read without a lock
  std::unique_ptr<PrinterBackend> backend;
  std::mutex selected_printer_mutex;  // held only to copy or replace the name
  std::optional<std::string> selected_printer;
  std::mutex print_lock;  // around every print job and queue flush; may take the name's mutex
  std::mutex offline_store_lock;  // one POST /offline/keep at a time finds and writes its record
};

using AgentContextPtr = std::shared_ptr<AgentContext>;

// A copy of the selected printer, taken under its mutex.
std::optional<std::string> current_printer(AgentContext& context);

}  // namespace pardex
