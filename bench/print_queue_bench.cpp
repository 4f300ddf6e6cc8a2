// The print queue with 10,000 receipts waiting: GET /health through the route table and a bare
// flush while the printer fails (each lists and sorts the queue, then stops at its first file),
// and a flush that prints and removes every file on a printer that works. Files are 2 KB
// receipts named as the agent names them, in a scratch data directory under the system's
// temporary folder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/agent_context.h"
#include "http/routes.h"
#include "printing/printer_backend.h"
#include "printing/printing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kQueued = 10000;

// Fails every job, as a printer that is switched off does, or takes every job and keeps none.
class BenchPrinter final : public pardex::PrinterBackend {
 public:
  bool fails = true;
  mutable std::atomic<std::uint64_t> jobs{0};

  std::vector<pardex::PrinterEntry> list_printers() const override { return {}; }
  pardex::Status print_raw(std::string_view bytes,
                           const std::optional<std::string>& /*printer*/) const override {
    if (fails) return pardex::Error{"The printer is not connected. (os error 1)"};
    benchmark::DoNotOptimize(bytes.data());
    ++jobs;
    return pardex::Status::success();
  }
};

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("pardex-bench-" +
             std::to_string(fs::file_time_type::clock::now().time_since_epoch().count()) + "-" +
             std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes `count` queue files of 2 KB, oldest first in name order: milliseconds, "-", six hex
// digits, ".bin".
void fill_queue(const fs::path& data_dir, int count) {
  const fs::path queue = data_dir / pardex::kPrintQueueDirName;
  fs::create_directories(queue);
  const std::string receipt(2048, 'r');
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%013llu-%06x.bin",
                  static_cast<unsigned long long>(1765500000000ULL + static_cast<unsigned>(i) / 16),
                  static_cast<unsigned>(i));
    std::ofstream(queue / name, std::ios::binary) << receipt;
  }
}

struct BenchAgent {
  ScratchDir dir;
  pardex::AgentContextPtr context = std::make_shared<pardex::AgentContext>();
  BenchPrinter* printer = nullptr;

  BenchAgent() {
    auto owned = std::make_unique<BenchPrinter>();
    printer = owned.get();
    context->data_dir = dir.path();
    context->backend = std::move(owned);
  }
};

pardex::HttpRequest health_request(pardex::HttpReply& reply) {
  pardex::HttpRequest request;
  request.method = "GET";
  request.target = "/health";
  request.read_body = []() -> pardex::Result<std::string> { return std::string(); };
  request.respond = [&reply](pardex::HttpReply sent) { reply = std::move(sent); };
  return request;
}

// GET /health answered by the route table with the queue waiting for a failing printer.
void BM_HealthFailingPrinter(benchmark::State& state) {
  BenchAgent agent;
  fill_queue(agent.dir.path(), kQueued);
  const std::string expected = "\"navbatda\": " + std::to_string(kQueued) + ",";
  for (auto _ : state) {
    pardex::HttpReply reply;
    pardex::handle_request(health_request(reply), agent.context);
    if (reply.status != 200 || reply.body.find(expected) == std::string::npos) {
      state.SkipWithError(("unexpected reply: " + reply.body).c_str());
      break;
    }
  }
  state.counters["per_queued_file"] = benchmark::Counter(
      kQueued, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The flush alone, under the print lock, with the printer failing.
void BM_FlushFailingPrinter(benchmark::State& state) {
  BenchAgent agent;
  fill_queue(agent.dir.path(), kQueued);
  for (auto _ : state) {
    std::lock_guard lock(agent.context->print_lock);
    const std::uint64_t left = pardex::flush_print_queue(*agent.context, std::nullopt);
    if (left != kQueued) {
      state.SkipWithError("the flush did not leave the whole queue");
      break;
    }
  }
  state.counters["per_queued_file"] = benchmark::Counter(
      kQueued, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A printer that works again: the flush reads, prints and removes all 10,000 files.
void BM_FlushWorkingPrinter(benchmark::State& state) {
  BenchAgent agent;
  agent.printer->fails = false;
  for (auto _ : state) {
    state.PauseTiming();
    fill_queue(agent.dir.path(), kQueued);
    state.ResumeTiming();
    std::lock_guard lock(agent.context->print_lock);
    const std::uint64_t left = pardex::flush_print_queue(*agent.context, std::nullopt);
    if (left != 0) {
      state.SkipWithError("the flush left files behind");
      break;
    }
  }
  state.counters["per_queued_file"] = benchmark::Counter(
      kQueued, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_HealthFailingPrinter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushFailingPrinter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushWorkingPrinter)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
