// Plain parts of the application context: semantic versions and the asset set.
#include <charconv>

#include "framework/context.h"

namespace framework {

namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (version.build.empty())
      return Error{"empty build metadata in version \"" + std::string(text) + "\""};
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (version.pre_release.empty())
      return Error{"empty pre-release in version \"" + std::string(text) + "\""};
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view piece = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(piece, *parts[i])) {
      return Error{"invalid version \"" + std::string(text) + "\""};
    }
    if (i < 2) core = core.substr(dot + 1);
  }
  return version;
}

void AssetSet::add(std::string key, std::string content) {
  files_.insert_or_assign(std::move(key), std::move(content));
}

std::optional<std::string> AssetSet::get(std::string_view key) const {
  auto found = files_.find(key);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace framework
