// pyjson: the agent's one writer of JSON text (replies, the settings file, stored receipts).
#include "pardex/pyjson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "base_names.h"

namespace pardex::pyjson {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_u_escape(std::string& output, std::uint32_t unit) {
  char escape[6] = {'\\',
                    'u',
                    kHexDigits[(unit >> 12) & 0xF],
                    kHexDigits[(unit >> 8) & 0xF],
                    kHexDigits[(unit >> 4) & 0xF],
                    kHexDigits[unit & 0xF]};
  output.append(escape, sizeof escape);
}

template <class Integer>
void append_integer(std::string& output, Integer value) {
  // 24 bytes hold any 64-bit integer: at most 20 digits, or 19 digits and a minus sign.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  output.append(digits, end);
}

// A finite, non-zero double: the shortest round-trip digits, laid out positionally for
// 1e-5 <= |x| < 1e16 and in exponent form otherwise.
void append_double(std::string& output, double value) {
  // The sign goes out first so the rest works on the magnitude; zeros and non-finite values are
  // turned away by the caller.
  if (std::signbit(value)) {
    output.push_back('-');
    value = -value;
  }
  // Shortest round-trip form, "d[.ddd]e[+-]XX".
  char form[40];
  // Without a precision, to_chars gives the shortest digits that read back to the same double,
  // e.g. 1234.5 becomes "1.2345e+03".
  auto end = std::to_chars(form, form + sizeof form, value, std::chars_format::scientific).ptr;
  const char* exponent_mark = form;
  while (*exponent_mark != 'e') ++exponent_mark;

  char digits[20];
  int count = 0;
  for (const char* p = form; p != exponent_mark; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  while (count > 1 && digits[count - 1] == '0') --count;

  const char* exponent_text = exponent_mark + 1;
  // from_chars accepts a leading '-' but not '+', so the plus is skipped by hand.
  if (*exponent_text == '+') ++exponent_text;
  int exponent = 0;
  std::from_chars(exponent_text, end, exponent);

  // Positional form: 1.5e3 has digits "15", exponent 3 and count 2 <= 4, giving "1500.0"; 1.5e-3
  // gives "0.0015"; 1.2345e3 splits after exponent + 1 = 4 digits into "1234.5".
  if (exponent >= -5 && exponent <= 15) {
    if (count <= exponent + 1) {
      output.append(digits, count);
      output.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      output.append(".0");
    } else if (exponent < 0) {
      output.append("0.");
      output.append(static_cast<std::size_t>(-exponent - 1), '0');
      output.append(digits, count);
    } else {
      output.append(digits, static_cast<std::size_t>(exponent + 1));
      output.push_back('.');
      output.append(digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    }
    return;
  }
  // Exponent form keeps one digit before the point and writes the exponent with its sign and no
  // padding, e.g. 1e16 becomes "1e+16".
  output.push_back(digits[0]);
  if (count > 1) {
    output.push_back('.');
    output.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  output.push_back('e');
  output.push_back(exponent < 0 ? '-' : '+');
  append_integer(output, exponent < 0 ? -exponent : exponent);
}

// Infinities and NaN have no JSON form and come out as null; zeros keep their sign as "0.0" or
// "-0.0" and never reach append_double.
void append_number_float(std::string& output, double value) {
  if (!std::isfinite(value)) {
    output.append("null");
  } else if (value == 0.0) {
    output.append(std::signbit(value) ? "-0.0" : "0.0");
  } else {
    append_double(output, value);
  }
}

}  // namespace

void write_fragment(bool ensure_ascii, std::string& output, std::string_view bytes) {
  if (!ensure_ascii) {
    output.append(bytes);
    return;
  }
  std::size_t index = 0;
  while (index < bytes.size()) {
    std::size_t ascii_end = index;
    while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) {
      ++ascii_end;
    }
    output.append(bytes.substr(index, ascii_end - index));
    index = ascii_end;
    if (index == bytes.size()) break;

    std::uint32_t code_point = 0;
    // A returned length of 0 is taken as a byte that does not start a decodable sequence.
    std::size_t length = utf8::decode(bytes, index, code_point);
    if (length == 0) {
      // Values of the agent hold valid UTF-8; a stray byte still gives ASCII output.
      code_point = 0xFFFD;
      length = 1;
    }
    index += length;
    if (code_point <= 0xFFFF) {
      append_u_escape(output, code_point);
    } else {
      const std::uint32_t offset = code_point - 0x10000;
      append_u_escape(output, 0xD800 + (offset >> 10));
      append_u_escape(output, 0xDC00 + (offset & 0x3FF));
    }
  }
}

// Plain bytes gather into a run that goes through write_fragment just before each escape and once
// at the end, so non-ASCII text is still escaped when ensure_ascii is set.
void write_string(std::string& output, bool ensure_ascii, std::string_view text) {
  output.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and up count as plain, since they are read unsigned; only control bytes, the
    // quote and the backslash end a run.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    write_fragment(ensure_ascii, output, text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (byte) {
      case '"':
        output.append("\\\"");
        break;
      case '\\':
        output.append("\\\\");
        break;
      case '\b':
        output.append("\\b");
        break;
      case '\f':
        output.append("\\f");
        break;
      case '\n':
        output.append("\\n");
        break;
      case '\r':
        output.append("\\r");
        break;
      case '\t':
        output.append("\\t");
        break;
      default:
        append_u_escape(output, byte);
        break;
    }
  }
  write_fragment(ensure_ascii, output, text.substr(run_start));
  output.push_back('"');
}

// Recurses once per nesting level; items are separated by ", " and keys by ": ", and object
// members come out in the iteration order of object_t.
void write_value(const Json& value, Writer& writer) {
  std::string& out = writer.buffer;
  switch (value.type()) {
    case Json::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      break;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      break;
    case Json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      break;
    case Json::value_t::number_float:
      append_number_float(out, value.get<double>());
      break;
    case Json::value_t::string:
      write_string(out, writer.ensure_ascii, value.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.append(", ");
        first = false;
        write_value(element, writer);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.append(", ");
        first = false;
        write_string(out, writer.ensure_ascii, key);
        out.append(": ");
        write_value(member, writer);
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      // Binary and discarded values never occur in the agent's values.
      out.append("null");
      break;
  }
}

// Each call starts from an empty buffer, which is moved out as the result.
std::string dumps(const Json& value, bool ensure_ascii) {
  Writer writer{std::string(), ensure_ascii};
  write_value(value, writer);
  return std::move(writer.buffer);
}

}  // namespace pardex::pyjson
