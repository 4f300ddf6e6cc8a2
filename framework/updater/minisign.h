// Minisign signatures checked with libsodium: the public key in its configured text form and
// the verification of a package against a signature file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "velmora/result.h"

namespace velmora {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `text` is the Base64 of a whole minisign public-key file (comment line and key line).
velmora::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// `signature` is the Base64 of a whole .minisig file. Checks the key id, the signature of
// `message` (prehashed with BLAKE2b-512, or the legacy form over the message itself) and the
// global signature over the trusted comment.
velmora::Status verify_minisign(const MinisignPublicKey& key, std::string_view message,
                                std::string_view signature);

}  // namespace velmora
