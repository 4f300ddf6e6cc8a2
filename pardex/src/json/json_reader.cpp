// The agent's JSON reader: one value from UTF-8 text into Json, with exact error descriptions
// and positions. Recursive descent, bounded to 127 nested containers; linear in the input, also
// for objects with many keys (see MemberStack and KeyIndex).
#include "json/json_reader.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <system_error>
#include <vector>

#include "base_names.h"
#include "text/text.h"

namespace pardex {
namespace {

constexpr int kMaxDepth = 127;
constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// Bytes that end a plain run inside a string: the quote, the backslash, control characters and
// the lead bytes of multi-byte characters (checked one by one).
struct StringStopTable {
  bool stop[256] = {};
  constexpr StringStopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStopTable kStringStop;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Members of the objects being read, innermost object last. An object's members collect here
// and move into the object once it is complete, so each object allocates its storage once and
// skips the object type's own linear key search.
using MemberStack = std::vector<std::pair<std::string, Json>>;

// Finds repeated keys among the members of one object, those from `base` on in the member
// stack. Small objects are searched directly; from kIndexFrom members on, an open-addressing
// table of member positions keeps each look-up constant.
class KeyIndex {
 public:
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  KeyIndex(const MemberStack& stack, std::size_t base) : stack_(stack), base_(base) {}

  // Position of `key` among the object's members, or npos.
  std::size_t find(std::string_view key) {
    const std::size_t count = size();
    if (count < kIndexFrom) {
      for (std::size_t i = 0; i < count; ++i) {
        if (key_of(i) == key) return i;
      }
      return npos;
    }
    if (slots_.empty()) rebuild(64);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) return npos;
      if (key_of(entry - 1) == key) return entry - 1;
    }
  }

  // Records the member just pushed onto the stack.
  void added() {
    const std::size_t count = size();
    if (count < kIndexFrom) return;
    if (slots_.empty() || count * 2 > slots_.size()) {
      rebuild(slots_.empty() ? 64 : slots_.size() * 2);
    } else {
      place(count - 1);
    }
  }

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  std::size_t size() const { return stack_.size() - base_; }
  const std::string& key_of(std::size_t member) const { return stack_[base_ + member].first; }

  void rebuild(std::size_t slot_count) {
    while (size() * 2 > slot_count) slot_count *= 2;
    slots_.assign(slot_count, 0);
    for (std::size_t i = 0; i < size(); ++i) place(i);
  }

  void place(std::size_t member) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(key_of(member)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(member + 1);
  }

  const MemberStack& stack_;
  const std::size_t base_;
  std::vector<std::uint32_t> slots_;
};

class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<Json> parse() {
    Json value;
    if (!parse_value(value, 0)) return Error{error_text()};
    skip_white_space();
    if (p_ != end_) {
      fail("trailing characters", p_);
      return Error{error_text()};
    }
    return value;
  }

 private:
  // Records an error at the offending byte.
  bool fail(const char* description, const char* at) {
    description_ = description;
    error_at_ = at;
    return false;
  }
  // Records an error at the end of the input (reported at the last byte read).
  bool fail_eof(const char* description) { return fail(description, end_); }

  std::string error_text() const {
    if (description_ == kInvalidUtf8) return description_;
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    std::size_t index = static_cast<std::size_t>(error_at_ - begin_);
    std::size_t line = 1;
    std::size_t column = 0;
    if (size > 0) {
      if (index >= size) index = size - 1;
      std::size_t line_start = 0;
      for (std::size_t i = 0; i < index; ++i) {
        if (begin_[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
      }
      column = index - line_start + 1;
    }
    return std::string(description_) + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
  }

  void skip_white_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool parse_value(Json& out, int depth) {
    skip_white_space();
    if (p_ == end_) return fail_eof("EOF while parsing a value");
    switch (*p_) {
      case 'n':
        if (!parse_literal("null")) return false;
        out = nullptr;
        return true;
      case 't':
        if (!parse_literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!parse_literal("false")) return false;
        out = false;
        return true;
      case '"':
        out = Json::value_t::string;
        return parse_string(out.get_ref<std::string&>());
      case '[':
        return parse_array(out, depth + 1);
      case '{':
        return parse_object(out, depth + 1);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return parse_number(out);
      default:
        return fail("expected value", p_);
    }
  }

  bool parse_literal(std::string_view word) {
    for (char expected : word) {
      if (p_ == end_) return fail_eof("EOF while parsing a value");
      if (*p_ != expected) return fail("expected ident", p_);
      ++p_;
    }
    return true;
  }

  bool parse_array(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded", p_);
    ++p_;
    const std::size_t base = element_stack_.size();
    skip_white_space();
    if (p_ == end_) return fail_eof("EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        Json element;
        if (!parse_value(element, depth)) return false;
        element_stack_.push_back(std::move(element));
        skip_white_space();
        if (p_ == end_) return fail_eof("EOF while parsing a list");
        if (*p_ == ']') break;
        if (*p_ != ',') return fail("expected `,` or `]`", p_);
        ++p_;
        skip_white_space();
        if (p_ == end_) return fail_eof("EOF while parsing a value");
        if (*p_ == ']') return fail("trailing comma", p_);
      }
    }
    ++p_;
    out = Json::value_t::array;
    Json::array_t& elements = out.get_ref<Json::array_t&>();
    elements.reserve(element_stack_.size() - base);
    for (std::size_t i = base; i < element_stack_.size(); ++i) {
      elements.push_back(std::move(element_stack_[i]));
    }
    element_stack_.resize(base);
    return true;
  }

  bool parse_object(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded", p_);
    ++p_;
    const std::size_t base = member_stack_.size();
    skip_white_space();
    if (p_ == end_) return fail_eof("EOF while parsing an object");
    if (*p_ != '}') {
      if (*p_ != '"') return fail("key must be a string", p_);
      KeyIndex index(member_stack_, base);
      for (;;) {
        std::string key;
        if (!parse_string(key)) return false;
        skip_white_space();
        if (p_ == end_) return fail_eof("EOF while parsing an object");
        if (*p_ != ':') return fail("expected `:`", p_);
        ++p_;
        Json value;
        if (!parse_value(value, depth)) return false;

        // A repeated key keeps its first place and takes the later value.
        const std::size_t earlier = index.find(key);
        if (earlier != KeyIndex::npos) {
          member_stack_[base + earlier].second = std::move(value);
        } else {
          member_stack_.emplace_back(std::move(key), std::move(value));
          index.added();
        }

        skip_white_space();
        if (p_ == end_) return fail_eof("EOF while parsing an object");
        if (*p_ == '}') break;
        if (*p_ != ',') return fail("expected `,` or `}`", p_);
        ++p_;
        skip_white_space();
        if (p_ == end_) return fail_eof("EOF while parsing a value");
        if (*p_ == '}') return fail("trailing comma", p_);
        if (*p_ != '"') return fail("key must be a string", p_);
      }
    }
    ++p_;
    out = Json::value_t::object;
    // Appended to the underlying vector: the keys are already known to be distinct.
    Json::object_t::Container& members = out.get_ref<Json::object_t&>();
    members.reserve(member_stack_.size() - base);
    for (std::size_t i = base; i < member_stack_.size(); ++i) {
      members.emplace_back(std::move(member_stack_[i].first), std::move(member_stack_[i].second));
    }
    member_stack_.resize(base);
    return true;
  }

  // Reads four hex digits of a \u escape; p_ is on the first.
  bool parse_hex4(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return fail_eof("EOF while parsing a string");
      const int digit = hex_value(*p_);
      if (digit < 0) return fail("invalid escape", p_);
      unit = (unit << 4) | static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  // A \u escape, p_ on the "u"; one code unit or a surrogate pair.
  bool parse_unicode_escape(std::string& out) {
    ++p_;
    std::uint32_t unit = 0;
    if (!parse_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail("lone leading surrogate in hex escape", p_ - 1);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        if (p_ == end_) return fail_eof("EOF while parsing a string");
        if (*p_ != expected) return fail("unexpected end of hex escape", p_);
        ++p_;
      }
      std::uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("invalid unicode code point", p_ - 1);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, unit);
    return true;
  }

  // A quoted string, p_ on the opening quote.
  bool parse_string(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      while (p_ != end_ && !kStringStop.stop[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        // Inputs are checked as UTF-8 before parsing; this keeps every string valid anyway.
        std::uint32_t code_point = 0;
        const std::size_t length =
            utf8::decode(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0, code_point);
        if (length == 0) return fail(kInvalidUtf8, p_);
        p_ += length;
        continue;
      }
      if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
      }
      // A backslash.
      out.append(run, p_);
      ++p_;
      if (p_ == end_) return fail_eof("EOF while parsing a string");
      switch (*p_) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!parse_unicode_escape(out)) return false;
          run = p_;
          continue;
        default:
          return fail("invalid escape", p_);
      }
      ++p_;
      run = p_;
    }
  }

  // Digits required at p_ (after "-", "." or the exponent mark).
  bool expect_digit() {
    if (p_ == end_) return fail_eof("EOF while parsing a value");
    if (!is_digit(*p_)) return fail("invalid number", p_);
    return true;
  }

  bool parse_number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) {
      ++p_;
      if (!expect_digit()) return false;
    }
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return fail("invalid number", p_);
    } else {
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (kMax - digit) / 10) fits = false;
        magnitude = magnitude * 10 + digit;
      }
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!expect_digit()) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!expect_digit()) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }

    if (integer && fits) {
      constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
      if (!negative) {
        out = magnitude;
        return true;
      }
      if (magnitude != 0 && magnitude <= kMostNegative) {
        // Negation in unsigned arithmetic, so that -2^63 needs no signed overflow.
        out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
        return true;
      }
      // "-0" and integers below -2^63 are read as doubles.
    }
    return parse_double(out, start);
  }

  bool parse_double(Json& out, const char* start) {
    double value = 0;
    const auto [end, error] = std::from_chars(start, p_, value);
    if (error == std::errc() && end == p_) {
      out = value;
      return true;
    }
    if (error == std::errc::result_out_of_range && !above_double_range(start, p_)) {
      // Too small for a double: the nearest double is zero.
      out = *start == '-' ? -0.0 : 0.0;
      return true;
    }
    return fail("number out of range", p_ - 1);
  }

  // Whether a number that a double cannot hold is too large (rather than too small): the
  // decimal exponent of its first non-zero digit is positive.
  static bool above_double_range(const char* start, const char* end) {
    const char* p = start;
    if (*p == '-') ++p;
    std::int64_t leading = 0;  // decimal exponent of the first non-zero digit, before "e"
    bool seen_point = false;
    bool found = false;
    std::int64_t integer_digits = 0;
    std::int64_t fraction_zeros = 0;
    for (; p != end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        seen_point = true;
      } else if (!found && *p == '0') {
        if (seen_point) ++fraction_zeros;
      } else {
        found = true;
        if (!seen_point) ++integer_digits;
      }
    }
    if (!found) return false;
    leading = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
    std::int64_t exponent = 0;
    if (p != end) {
      ++p;
      bool exponent_negative = false;
      if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
      for (; p != end; ++p) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    return leading + exponent > 0;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Json> element_stack_;
  MemberStack member_stack_;
  const char* description_ = "";
  const char* error_at_ = nullptr;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  return Parser(text).parse();
}

Result<std::string> utf8_text(std::string bytes) {
  if (!is_valid_utf8(bytes)) return Error{kInvalidUtf8};
  return bytes;
}

}  // namespace pardex
