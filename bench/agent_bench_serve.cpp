// The agent's real server loop on a port of the caller's choice, for the HTTP benchmarks
// (pardex-serve is fixed to 9100, which tests of other topics may hold at the same time).
// Prints every notice (0, 1 or 2) on a line of its own.
#include <cstdio>
#include <cstdlib>

#include "server_loop.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: agent_bench_serve DATA_DIR PORT\n");
    return 2;
  }
  pardex::AgentLoopOptions options;
  options.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  options.backend = pardex::make_platform_printer_backend();
  pardex::run_agent_loop(
      argv[1],
      [](pardex::AgentNotice notice) {
        std::printf("%d\n", static_cast<int>(notice));
        std::fflush(stdout);
      },
      std::move(options), nullptr);
}
