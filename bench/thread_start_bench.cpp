// What the agent's thread per request costs by itself: start_detached_thread with the request
// threads' stack, a body that only reports that it ran, and the thread's end. Measured one
// thread at a time and with 16 in flight (as under 16 connections), in process CPU time, so
// the figure is the floor that every request pays before any of its own work. Pin it to the
// CPUs the agent is measured on (taskset) to compare it with bench/run.sh's CPU per request.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pardex/thread_start.h"

namespace {

// Threads that have run their body. It outlives every run: a thread may still be in its
// notify when the run that started it has seen the count.
std::atomic<long> ended{0};

void start_counted_thread() {
  std::string error;
  const bool started = pardex::start_detached_thread(
      [] {
        ended.fetch_add(1);
        ended.notify_one();
      },
      error, pardex::kDefaultThreadStack);
  if (!started) {
    std::fprintf(stderr, "no thread could be started: %s\n", error.c_str());
    std::exit(1);
  }
}

void wait_until_ended(long count) {
  for (long seen = ended.load(); seen < count; seen = ended.load()) ended.wait(seen);
}

// Starts a thread per iteration, keeping at most `in_flight` of them unfinished.
void thread_per_request(benchmark::State& state) {
  const long in_flight = state.range(0);
  long started = ended.load();  // every earlier thread has ended its body
  for (auto _ : state) {
    wait_until_ended(started - in_flight + 1);
    start_counted_thread();
    ++started;
  }
  wait_until_ended(started);
}

}  // namespace

BENCHMARK(thread_per_request)
    ->Arg(1)
    ->Arg(16)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
