// The socket-free parts of the HTTP server's wire format: reason phrases, IMF-fixdate,
// transfer coding choice and the text of a reply.
#include "http/http_wire.h"

#include <boost/beast/http/status.hpp>

#include <array>
#include <charconv>

#include "text/ascii.h"
namespace pardex {
namespace {

// A qvalue in thousandths ("0", "0.5", "1.000"), or -1 when it is not one.
int parse_qvalue(std::string_view text) {
  // Accepts "0" or "1", optionally followed by "." and at most three digits, since a length over 5
  // is refused; for example "0.5" gives 500 and "1.000" gives 1000.
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int whole = text[0] - '0';
  int thousandths = 0;
  if (text.size() > 1) {
    if (text[1] != '.' || text.size() > 5) return -1;
    // Each fraction digit is weighted 100, then 10, then 1. For example, "0.25" adds 200 + 50 =
    // 250.
    int scale = 100;
    for (char c : text.substr(2)) {
      if (c < '0' || c > '9') return -1;
      thousandths += (c - '0') * scale;
      scale /= 10;
    }
  }
  int value = whole * 1000 + thousandths;
  // Values above 1000 are refused, so "1.5" (1500) and "1.001" (1001) both give -1.
  return value > 1000 ? -1 : value;
}

void append_number(std::string& out, std::uint64_t value, int base = 10) {
  char digits[24];
  // 24 bytes hold the 20 decimal digits of the largest uint64_t, and base 16 needs fewer.
  auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  out.append(digits, end);
}

void append_two_digits(std::string& out, unsigned value) {
  // Only the last two digits are written, zero-padded, so 5 becomes "05".
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string_view reason_phrase(unsigned status) {
  // Larger codes are refused before the cast to Beast's status enum. A phrase that starts with '<'
  // is treated as having no phrase.
  if (status > 999) return "Unknown";
  boost::beast::string_view phrase =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  if (phrase.empty() || phrase.front() == '<') return "Unknown";
  return {phrase.data(), phrase.size()};
}

namespace {

void append_imf_fixdate(std::string& out, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The time is cut to whole seconds and then to whole days. The time of day is what remains after
  // the day. weekday's c_encoding counts from Sunday as 0, which matches kDays.
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss time(seconds - day);
  out += kDays[weekday(day).c_encoding()];
  out += ", ";
  append_two_digits(out, static_cast<unsigned>(date.day()));
  out += ' ';
  // Months run from 1 to 12, so they index kMonths from 0 to 11.
  out += kMonths[static_cast<unsigned>(date.month()) - 1];
  out += ' ';
  append_number(out, static_cast<std::uint64_t>(static_cast<int>(date.year())));
  out += ' ';
  append_two_digits(out, static_cast<unsigned>(time.hours().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(time.minutes().count()));
  out += ':';
  append_two_digits(out, static_cast<unsigned>(time.seconds().count()));
  out += " GMT";
}

}  // namespace

std::string imf_fixdate(std::chrono::system_clock::time_point when) {
  std::string out;
  append_imf_fixdate(out, when);
  return out;
}

CodingWish preferred_coding(std::string_view te_values) {
  // best_q starts at 0 and the comparison below is strict. An entry with q=0 or an invalid q (-1)
  // is never chosen, and on equal q the earlier entry stays.
  CodingWish best = CodingWish::none;
  int best_q = 0;
  while (!te_values.empty()) {
    std::size_t comma = te_values.find(',');
    std::string_view element = te_values.substr(0, comma);
    te_values = comma == std::string_view::npos ? std::string_view() : te_values.substr(comma + 1);

    std::size_t semicolon = element.find(';');
    std::string_view name = trim_spaces_and_tabs(element.substr(0, semicolon));
    CodingWish coding = equals_ignoring_case(name, "chunked")    ? CodingWish::chunked
                        : equals_ignoring_case(name, "identity") ? CodingWish::identity
                                                                 : CodingWish::none;
    // Other codings, such as "gzip", are skipped.
    if (coding == CodingWish::none) continue;
    // Without a q parameter the coding counts as 1000. If q appears more than once, the last one
    // wins. For example, "identity;q=0.5, chunked" gives chunked (1000 > 500), and "chunked;q=0"
    // gives none.
    int q = 1000;
    std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
    while (!parameters.empty()) {
      std::size_t next = parameters.find(';');
      std::string_view parameter = trim_spaces_and_tabs(parameters.substr(0, next));
      parameters =
          next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
      std::size_t equals = parameter.find('=');
      if (equals != std::string_view::npos &&
          equals_ignoring_case(trim_spaces_and_tabs(parameter.substr(0, equals)), "q")) {
        q = parse_qvalue(trim_spaces_and_tabs(parameter.substr(equals + 1)));
      }
    }
    if (q > best_q) {
      best = coding;
      best_q = q;
    }
  }
  return best;
}

bool sends_chunked(const ReplyFraming& framing, unsigned status, std::size_t body_size) {
  // HTTP/1.0 clients cannot read chunked bodies. 1xx and 204 replies carry no body framing as
  // chunked.
  if (framing.version_minor < 1 || status < 200 || status == 204) return false;
  switch (framing.wish) {
    case CodingWish::chunked:
      return true;
    case CodingWish::identity:
      return false;
    case CodingWish::none:
      break;
  }
  // For example, a 40000-byte body without a deciding TE goes chunked, while a 100-byte body gets
  // a Content-Length.
  return body_size >= kChunkedThreshold;
}

bool sends_body(const ReplyFraming& framing, unsigned status) {
  // A reply to HEAD gets headers only, as do 1xx, 204 and 304.
  return !framing.head_request && !(status >= 100 && status < 200) && status != 204 &&
         status != 304;
}

void append_reply(std::string& out, const ReplyFraming& framing, const HttpReply& reply,
                  std::chrono::system_clock::time_point now) {
  const unsigned status = reply.status;
  out += framing.version_minor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
  // The status is padded to three digits, so 7 is written as "007".
  if (status < 100) out += '0';
  if (status < 10) out += '0';
  append_number(out, status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\nServer: ";
  out += kServerName;
  out += "\r\nDate: ";
  append_imf_fixdate(out, now);
  out += "\r\n";
  for (const HttpHeader& header : reply.headers) {
    out += header.name;
    out += ": ";
    out += header.value;
    out += "\r\n";
  }
  const std::string_view body = reply.body;
  // The length or chunked header is written even when no body follows. A HEAD reply therefore
  // states the length that the full reply would have.
  const bool chunked = sends_chunked(framing, status, body.size());
  if (chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
  } else {
    out += "Content-Length: ";
    append_number(out, body.size());
    out += "\r\n\r\n";
  }
  if (!sends_body(framing, status)) return;
  if (!chunked) {
    out += body;
    return;
  }
  // Sizes are written in lowercase hex. A 20000-byte body goes out as chunks of "2000", "2000" and
  // "e20" (8192 + 8192 + 3616).
  for (std::size_t at = 0; at < body.size(); at += kMaxChunkSize) {
    std::string_view chunk = body.substr(at, kMaxChunkSize);
    append_number(out, chunk.size(), 16);
    out += "\r\n";
    out += chunk;
    out += "\r\n";
  }
  // A zero-size chunk with an empty trailer ends the body.
  out += "0\r\n\r\n";
}

}  // namespace pardex
