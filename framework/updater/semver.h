// Semantic versions (major.minor.patch, pre-release, build metadata) and their precedence order:
// the application's own version, and the check whether an offered version is newer than it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.h"

namespace velmora {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::string build;                     // after "+"; takes no part in the order

  // The version as text: major.minor.patch, then "-" and the pre-release, "+" and the build.
  std::string to_string() const;
};

velmora::Result<SemVer> parse_semver(std::string_view text);

// Precedence order: build metadata is ignored, a pre-release sorts below its release,
// numeric identifiers compare as numbers and sort below alphanumeric ones.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace velmora
