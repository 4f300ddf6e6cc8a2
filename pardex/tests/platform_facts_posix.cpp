// What the agent's tests need of POSIX systems: file names are bytes.
#include "platform_facts.h"

namespace pardex::testing {

bool file_names_are_utf16() {
  return false;
}

}  // namespace pardex::testing
