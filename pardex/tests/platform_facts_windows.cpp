// What the agent's tests need of Windows: its file names are UTF-16.
#include "platform_facts.h"

namespace pardex::testing {

bool file_names_are_utf16() {
  return true;
}

}  // namespace pardex::testing
