// What the agent's tests need of the platform where portable test code cannot reach it: the
// form of file names. One implementation per platform.
#pragma once

namespace pardex::testing {

// Whether the platform's own file names are UTF-16 (Windows) rather than bytes (Linux).
bool file_names_are_utf16();

}  // namespace pardex::testing
