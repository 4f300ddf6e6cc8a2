// What the server loop tests share with those only one platform runs,
// server_loop_<platform>_test.cpp: the real loop on a port of the test's choosing, with the
// notices it gives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/server_loop.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace pardex::testing {

class NoPrinters : public PrinterBackend {
 public:
  std::vector<PrinterEntry> list_printers() const override { return {}; }
  Status print_raw(std::string_view, const std::optional<std::string>&) const override {
    return Error{"no printer in this test"};
  }
};

class NoticeLog {
 public:
  void add(AgentNotice notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(notice);
    changed_.notify_all();
  }
  // The notice with this index (0 = the first), waiting for it up to the time-out.
  std::optional<AgentNotice> wait(std::size_t index,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return notices_.size() > index; })) {
      return std::nullopt;
    }
    return notices_[index];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return notices_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentNotice> notices_;
};

// The real loop on a port of the test's choosing, with a short pause; stopped at the end.
class RunningLoop {
 public:
  explicit RunningLoop(
      std::uint16_t port, std::optional<std::string> settings = std::nullopt,
      decltype(AgentLoopOptions::start_request_thread) start_thread = start_detached_thread) {
    if (settings) dir_.write(kSettingsFileName, *settings);
    AgentLoopOptions options;
    options.start_request_thread = start_thread;
    options.port = port;
    options.pause = std::chrono::milliseconds(200);
    options.backend = std::make_unique<NoPrinters>();
    thread_ = std::thread([this, options = std::move(options)]() mutable {
      run_agent_loop(
          dir_.path(), [this](AgentNotice n) { log_.add(n); }, std::move(options), &stop_);
    });
  }
  ~RunningLoop() {
    stop_.request();
    thread_.join();
  }

  NoticeLog& log() { return log_; }
  // Ends the serving phase now running as an accept failure would.
  void end_serving() { stop_.end_serving(); }

 private:
  TempDir dir_;
  NoticeLog log_;
  LoopStop stop_;
  std::thread thread_;
};

}  // namespace pardex::testing
