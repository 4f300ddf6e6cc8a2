// The agent's JSON reader: one value from UTF-8 text, with exact error descriptions.
#pragma once

#include <string>
#include <string_view>

#include "base_names.h"

namespace pardex {

// Parses exactly one JSON value with optional white space around it. An error reads
// "<description> at line L column C", e.g. "expected value at line 1 column 1".
Result<Json> parse_json(std::string_view text);

// Takes bytes as UTF-8 text; "stream did not contain valid UTF-8" when they are not.
Result<std::string> utf8_text(std::string bytes);

}  // namespace pardex
