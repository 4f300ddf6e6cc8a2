// pyjson: the agent's one writer of JSON text. One line, ", " between items and ": " after keys,
// keys in insertion order, fixed string escapes and fixed number forms. Public, so that the
// shell writes JSON text the same way.
#pragma once

#include <string>
#include <string_view>

#include "velmora/json.h"

namespace pardex::pyjson {

// Where text is written: a growing buffer and whether characters above 127 are escaped.
struct Writer {
  std::string buffer;
  bool ensure_ascii = false;
};

// The whole text of a value. With `ensure_ascii` the text is pure ASCII.
std::string dumps(const velmora::Json& value, bool ensure_ascii);

// Appends the text of one value (arrays and objects recursively).
void write_value(const velmora::Json& value, Writer& writer);

// Appends one quoted string; used for string values and object keys alike.
void write_string(std::string& output, bool ensure_ascii, std::string_view text);

// Appends a run of string bytes that needs no short escape, escaping every character above 127
// as \uXXXX (surrogate pairs above U+FFFF) when `ensure_ascii` is set.
void write_fragment(bool ensure_ascii, std::string& output, std::string_view bytes);

}  // namespace pardex::pyjson
