// The descriptor limit on Windows: sockets are kernel handles without a small per-process
// limit, so there is nothing to raise.
#include "agent/open_file_limit.h"

namespace pardex {

void raise_open_file_limit() {}

}  // namespace pardex
