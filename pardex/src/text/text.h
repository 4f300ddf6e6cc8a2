// Small UTF-8 text helpers shared by the agent's routes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pardex {

bool is_valid_utf8(std::string_view bytes);

// The first `max_chars` Unicode scalar values of a valid UTF-8 text (the "cut text" of
// error replies); a shorter text is taken whole.
std::string cut_text(std::string_view text, std::size_t max_chars = 120);

}  // namespace pardex
