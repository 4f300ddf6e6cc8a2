// Ending the process at once on POSIX systems: abort().
#include <cstdlib>

#include "process_end.h"

namespace velmora {

void end_process_fast() {
  std::abort();
}

}  // namespace velmora
