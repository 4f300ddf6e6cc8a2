// Fatal stop on Linux: the report line on stderr, then abort().
#include <cstdio>
#include <cstdlib>

#include "pardex/fatal.h"

namespace pardex {

void fatal_stop(std::string_view text, std::string_view description) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(),
               static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace pardex
