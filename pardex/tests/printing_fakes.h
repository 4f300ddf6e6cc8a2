// Test doubles for the printing tests: a recording printer backend, a context built on it
// and a data directory, and requests with a given body.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_context.h"
#include "http/http_message.h"
#include "printing/printer_backend.h"
#include "temp_dir.h"

namespace pardex::testing {

struct PrintJob {
  std::optional<std::string> printer;
  std::string bytes;
};

// Records every job; fails with `failure` when set, after `successes_left` more jobs when that
// is not negative. `before_print` runs at the start of each job (used to hold a job open).
class RecordingBackend : public PrinterBackend {
 public:
  std::vector<PrinterEntry> entries;
  mutable std::mutex mutex;
  mutable std::vector<PrintJob> jobs;  // successful jobs only
  mutable int attempts = 0;
  std::optional<std::string> failure;
  mutable int successes_left = -1;
  std::function<void()> before_print;

  std::vector<PrinterEntry> list_printers() const override { return entries; }

  Status print_raw(std::string_view bytes,
                   const std::optional<std::string>& printer) const override {
    if (before_print) before_print();
    std::lock_guard lock(mutex);
    ++attempts;
    if (failure) {
      if (successes_left == 0) return Error{*failure};
      if (successes_left > 0) --successes_left;
    }
    jobs.push_back({printer, std::string(bytes)});
    return Status::success();
  }

  std::vector<PrintJob> recorded() const {
    std::lock_guard lock(mutex);
    return jobs;
  }
};

// A context on the data directory with a recording backend that the caller can still reach.
struct TestAgent {
  std::shared_ptr<AgentContext> context = std::make_shared<AgentContext>();
  RecordingBackend* backend = nullptr;

  explicit TestAgent(const std::filesystem::path& data_dir,
                     std::optional<std::string> printer = std::nullopt) {
    auto owned = std::make_unique<RecordingBackend>();
    backend = owned.get();
    context->data_dir = data_dir;
    context->backend = std::move(owned);
    context->selected_printer = std::move(printer);
  }
};

// A request whose body reads as the given bytes; the reply is dropped.
inline HttpRequest request_with_body(const std::string& method, const std::string& target,
                                     std::string body) {
  HttpRequest request;
  request.method = method;
  request.target = target;
  request.read_body = [body = std::move(body)]() -> Result<std::string> { return body; };
  request.respond = [](HttpReply) {};
  return request;
}

}  // namespace pardex::testing
