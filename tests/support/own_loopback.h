// Test helper: gives the test process a network namespace of its own, with only a loopback
// interface, so that fixed ports such as 9100 are not shared with anything else running on the
// machine. Children started afterwards share it.
#pragma once

#include <string>

namespace velmora::testing {

// True when the process now has its own loopback; `why` says why not. Call before any thread
// is started.
bool use_own_loopback(std::string* why = nullptr);

}  // namespace velmora::testing
