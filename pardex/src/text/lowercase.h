// Full Unicode lower-casing, the same in every build: tables generated from the Unicode
// Character Database when the agent is built.
#pragma once

#include <string>
#include <string_view>

namespace pardex {

// Every character replaced by its full lower-case form: the simple mappings, the
// unconditional special casings (U+0130 becomes "i" and a combining dot above) and the
// final sigma. Bytes that are not valid UTF-8 are copied unchanged.
std::string to_lower_full(std::string_view utf8);

}  // namespace pardex
