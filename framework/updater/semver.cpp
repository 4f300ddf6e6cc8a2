// Parsing and ordering of semantic versions.
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace velmora {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and "" gives one empty part, which the callers
// then refuse.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Refuses leading zeros ("01") but takes "0". from_chars fails past 2^64 − 1, so
  // "18446744073709551616" is refused.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Numeric identifiers carry no leading zeros, so a longer one is the larger one.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  // Example: "9" against "10" is decided by length, 1 < 2, so 9 ranks lower even though "9" > "10"
  // as text.
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers rank below alphanumeric ones, so "1" < "alpha"; otherwise identifiers
  // compare byte by byte.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    // Example: pre-release {"rc", "1"} and build "b5" give "1.2.3-rc.1+b5".
    text += (i == 0 ? "-" : ".") + pre_release[i];
  }
  if (!build.empty()) text += "+" + build;
  return text;
}

velmora::Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&] {
    return velmora::Error{"not a semantic version: \"" + std::string(text) + "\""};
  };
  SemVer version;
  std::string_view rest = text;
  // Build metadata is cut off first, at the first "+", so a "-" inside it, as in "1.0.0+a-b", does
  // not start a pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (!is_identifier(id)) return invalid();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The pre-release starts at the first "-", and later dashes belong to identifiers, so
  // "1.0.0-rc-1" has the single identifier "rc-1". Unlike build identifiers, numeric ones here may
  // not have leading zeros.
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return invalid();
      version.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], version.major) ||
      !parse_number(core[1], version.minor) || !parse_number(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Example: 1.0.0 against 1.0.0-rc.1 gives greater, 1.0.0-rc.1 against 1.0.0 gives less, and two
  // releases are equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above any of its pre-releases.
    return b.pre_release.size() == 0
               ? (a.pre_release.empty() ? std::strong_ordering::equal : std::strong_ordering::less)
               : std::strong_ordering::greater;
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace velmora
