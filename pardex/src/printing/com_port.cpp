// Serial port names: recognising Windows COM port names and ordering lists of port names.
#include "printing/com_port.h"

#include <algorithm>

namespace pardex {

bool is_com_port(std::string_view name) {
  if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "COM") return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void sort_unique_port_names(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // char_traits<char> compares as unsigned bytes
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace pardex
