// Minisign key and signature formats, verified with Ed25519 and BLAKE2b from libsodium.
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base64.h"

namespace velmora {
namespace {

// Prefixes of the first and third lines of both file forms; for the untrusted comment only the
// prefix is checked, and its text is never signed or read.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init runs once, on the first call, and its result is kept for the process.
bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard alphabet with canonical padding, nothing else: a changed text must not decode to
// the same bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::optional<std::string> bytes = velmora::decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Lines ended by a line feed; a carriage return before it is dropped. A last line without
// a line feed still counts; the empty remainder after a final line feed does not.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Example: "a\r\n\nb" gives "a", "" and "b"; "a\n" gives only "a"; empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string key_id_text(const std::uint8_t* id) {
  // Minisign shows the id as a little-endian 64-bit number in upper-case hex.
  std::string out;
  char digits[3];
  // Walks the bytes from last to first, so bytes 01 02 … 08 give "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

bool verify_ed25519(const std::uint8_t* signature, const std::uint8_t* message, std::size_t size,
                    const MinisignPublicKey& key) {
  // libsodium returns 0 only for a valid signature; the key is the 32 raw Ed25519 bytes.
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

// There are two Base64 layers. The outer one gives the file, and the file's second line is the
// Base64 of 42 bytes: the 2-byte algorithm tag "Ed", the 8-byte key id and the 32-byte key.
velmora::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (!ensure_sodium()) return velmora::Error{"libsodium could not be initialised"};
  auto file = decode_base64(text);
  if (!file) return velmora::Error{"the update public key is not Base64 text"};
  std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  std::vector<std::string_view> lines = split_lines(file_text);
  // A final line feed does not count as a third line, since split_lines drops the empty remainder.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return velmora::Error{"the update public key is not a minisign public-key file"};
  }
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return velmora::Error{"the update public key is not a minisign Ed25519 key"};
  }
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

velmora::Status verify_minisign(const MinisignPublicKey& key, std::string_view message,
                                std::string_view signature) {
  if (!ensure_sodium()) return velmora::Error{"libsodium could not be initialised"};
  auto file = decode_base64(signature);
  if (!file) return velmora::Error{"the update signature is not Base64 text"};
  std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  // The file's lines are the untrusted comment, the signature line, the trusted comment and the
  // global signature.
  std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return velmora::Error{"the update signature is not a minisign signature file"};
  }
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The signature line holds 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte
  // signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return velmora::Error{"the update signature is not a minisign signature file"};
  }

  const std::uint8_t* sig_key_id = sig->data() + 2;
  // The key id is checked before any signature, so a file made with another key is reported by
  // both ids rather than as a mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig_key_id)) {
    return velmora::Error{"the update signature was made with key " + key_id_text(sig_key_id) +
                          ", not with the configured key " + key_id_text(key.key_id.data())};
  }

  // The signature proper begins after the tag and the key id.
  const std::uint8_t* ed25519 = sig->data() + 10;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  bool valid = false;
  // The "ED" tag signs the unkeyed 64-byte BLAKE2b hash of the package; "Ed" signs the package
  // bytes themselves.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
    valid = verify_ed25519(ed25519, hash, sizeof hash, key);
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    valid = verify_ed25519(ed25519, bytes, message.size(), key);
  } else {
    return velmora::Error{"the update signature uses an unknown algorithm"};
  }
  if (!valid) return velmora::Error{"the update signature does not match the package"};

  // The global signature covers the 64-byte package signature followed by the trusted comment
  // without its prefix, so changing either one makes this check fail.
  std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  std::vector<std::uint8_t> signed_comment(ed25519, ed25519 + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (!verify_ed25519(global->data(), signed_comment.data(), signed_comment.size(), key)) {
    return velmora::Error{"the update signature's trusted comment does not verify"};
  }
  return velmora::Status::success();
}

}  // namespace velmora
