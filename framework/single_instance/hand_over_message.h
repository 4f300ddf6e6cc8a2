// The hand-over as it travels between two copies: a length-prefixed frame of texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "single_instance/single_instance.h"

namespace velmora {

// A frame larger than this is refused by the receiver.
inline constexpr std::size_t MAX_HAND_OVER_BYTES = 1 << 20;

// The whole frame, its 4-byte length prefix included.
std::string encode_hand_over(const HandOver& hand_over);

// How many bytes the frame starting at `bytes` needs in all, once its prefix is there.
std::optional<std::size_t> hand_over_frame_size(std::string_view bytes);

// Reads one whole frame; no value when it is malformed. Texts come back as valid UTF-8.
std::optional<HandOver> decode_hand_over(std::string_view frame);

// Replaces every sequence that is not valid UTF-8 by U+FFFD.
std::string valid_text(std::string_view bytes);

}  // namespace velmora
