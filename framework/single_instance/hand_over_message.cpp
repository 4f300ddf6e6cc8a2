// Encoding and decoding of the hand-over frame: little-endian 32-bit lengths before the frame,
// the argument count, each argument and the working directory.
#include "single_instance/hand_over_message.h"

#include <glib.h>

#include <cstdint>

namespace velmora {
namespace {

// Little-endian, least significant byte first: 0x0102 is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

struct Reader {
  std::string_view rest;

  std::optional<std::uint32_t> u32() {
    if (rest.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
    }
    rest.remove_prefix(4);
    return value;
  }

  // A length that runs past the bytes left is refused. The bytes taken go through valid_text, so
  // the returned text can be longer than its prefix said.
  std::optional<std::string> text() {
    auto size = u32();
    if (!size || *size > rest.size()) return std::nullopt;
    std::string value = valid_text(rest.substr(0, *size));
    rest.remove_prefix(*size);
    return value;
  }
};

}  // namespace

std::string valid_text(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// The body is built first because the frame's prefix is the body's length. For {"a", "bc"} and
// "/d", the body is 4 + 5 + 6 + 6 = 21 bytes and the frame is 25.
std::string encode_hand_over(const HandOver& hand_over) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(hand_over.arguments.size()));
  for (const std::string& argument : hand_over.arguments) put_text(body, argument);
  put_text(body, hand_over.working_directory);
  std::string frame;
  put_text(frame, body);
  return frame;
}

// Reads only the four prefix bytes. A result larger than bytes.size() tells the receiver to keep
// reading.
std::optional<std::size_t> hand_over_frame_size(std::string_view bytes) {
  Reader reader{bytes};
  auto size = reader.u32();
  if (!size) return std::nullopt;
  return std::size_t{4} + *size;
}

std::optional<HandOver> decode_hand_over(std::string_view frame) {
  Reader reader{frame};
  auto body_size = reader.u32();
  // The body must fill the view exactly, so a cut frame or a trailing byte is refused here.
  if (!body_size || *body_size != reader.rest.size()) return std::nullopt;
  auto count = reader.u32();
  if (!count) return std::nullopt;
  HandOver hand_over;
  // A huge count cannot loop for long, because each text consumes at least four bytes, so the
  // reader runs dry within the frame.
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto argument = reader.text();
    if (!argument) return std::nullopt;
    hand_over.arguments.push_back(std::move(*argument));
  }
  auto directory = reader.text();
  if (!directory || !reader.rest.empty()) return std::nullopt;
  hand_over.working_directory = std::move(*directory);
  return hand_over;
}

}  // namespace velmora
