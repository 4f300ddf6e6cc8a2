// Plain parts of the application context: the asset set.
#include "framework/context.h"

namespace framework {

void AssetSet::add(std::string key, std::string content) {
  files_.insert_or_assign(std::move(key), std::move(content));
}

std::optional<std::string> AssetSet::get(std::string_view key) const {
  auto found = files_.find(key);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace framework
