// Ending the process at once, without clean-up: the last step of a fatal stop. One
// implementation per platform.
#pragma once

namespace velmora {

// Fail-fast with status 0xC0000409 on Windows; abort() elsewhere.
[[noreturn]] void end_process_fast();

}  // namespace velmora
