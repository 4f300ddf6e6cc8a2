// The fatal stop: the report line on standard error, then the platform's fast end.
#include "velmora/fatal.h"

#include <cstdio>

#include "process_end.h"

namespace velmora {

void fatal_stop(std::string_view text, std::string_view description) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(),
               static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  end_process_fast();
}

}  // namespace velmora
