// The origin check on a 64 KiB Origin against a settings pattern with two stars: the matcher
// alone, and origin_allowed as a request runs it (lower-casing, the four built-in patterns,
// then the settings pattern). Each must stay well under a millisecond.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/agent_start.h"
#include "http/routes.h"

namespace {

constexpr std::size_t kOriginSize = 64 * 1024;
const std::string kPattern = "https://*.*.example.com";

// "https://aa.", then "a." repeated, then the domain: exactly 64 KiB when `tail` is empty.
std::string long_origin(const std::string& tail) {
  const std::string domain = "example.com";
  std::string origin = "https://aa.";
  while (origin.size() + 2 + domain.size() <= kOriginSize) origin += "a.";
  return origin + domain + tail;
}

const std::string& matching_origin() {
  static const std::string origin = long_origin("");
  return origin;
}

// The same with a port the pattern does not take: every run length of both stars is tried.
const std::string& refused_origin() {
  static const std::string origin = long_origin(":1");
  return origin;
}

std::vector<std::string> patterns() {
  std::vector<std::string> list(pardex::DEFAULT_ORIGINS.begin(), pardex::DEFAULT_ORIGINS.end());
  list.push_back(kPattern);
  return list;
}

void wildcard_match_bench(benchmark::State& state, const std::string& origin) {
  for (auto _ : state) {
    bool matched = pardex::wildcard_match(kPattern, origin);
    benchmark::DoNotOptimize(matched);
  }
}

void origin_allowed_bench(benchmark::State& state, const std::string& origin) {
  const std::vector<std::string> list = patterns();
  for (auto _ : state) {
    bool allowed = pardex::origin_allowed(origin, list);
    benchmark::DoNotOptimize(allowed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Timing a wrong answer means nothing.
  const std::vector<std::string> list = patterns();
  if (matching_origin().size() != kOriginSize ||
      !pardex::wildcard_match(kPattern, matching_origin()) ||
      pardex::wildcard_match(kPattern, refused_origin()) ||
      !pardex::origin_allowed(matching_origin(), list) ||
      pardex::origin_allowed(refused_origin(), list)) {
    std::fprintf(stderr, "the origins of the benchmark are not answered as expected\n");
    return 1;
  }
  benchmark::RegisterBenchmark("wildcard_match/64KiB/allowed", [](benchmark::State& s) {
    wildcard_match_bench(s, matching_origin());
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("wildcard_match/64KiB/refused", [](benchmark::State& s) {
    wildcard_match_bench(s, refused_origin());
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("origin_allowed/64KiB/allowed", [](benchmark::State& s) {
    origin_allowed_bench(s, matching_origin());
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("origin_allowed/64KiB/refused", [](benchmark::State& s) {
    origin_allowed_bench(s, refused_origin());
  })->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
