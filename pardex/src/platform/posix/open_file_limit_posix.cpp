// The descriptor limit on Linux: the soft RLIMIT_NOFILE (often 1,024) raised to the hard one.
#include <sys/resource.h>

#include "agent/open_file_limit.h"

namespace pardex {

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace pardex
