// Strict base64 decoding: the receipt text that POST /print carries, and the update signature
// and key texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Keeps only the characters of the standard base64 alphabet and "=", in their order; white
// space, line breaks, "-", "_" and every byte above 127 are dropped.
std::string filter_base64_chars(std::string_view text);

// Decodes standard-alphabet base64 under the strict rules: whole groups of four, required
// padding, "=" only at the very end, no lone data character in the last group and zero
// leftover bits. The empty text gives no bytes. None when the text breaks a rule.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace velmora
