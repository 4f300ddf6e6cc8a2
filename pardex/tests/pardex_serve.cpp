// pardex-serve: runs the real agent loop on 127.0.0.1:9100 over the given data directory and
// prints every notice (0, 1 or 2) on a line of its own. For black-box tests.
#include <cstdio>

#include "pardex/agent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pardex-serve DATA_DIR\n");
    return 2;
  }
  pardex::run_agent_server(argv[1], [](pardex::AgentNotice notice) {
    std::printf("%d\n", static_cast<int>(notice));
    std::fflush(stdout);
  });
}
