// Serial port names: recognising Windows COM port names and ordering lists of port names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pardex {

// "COM" in capitals followed by one to three ASCII digits (leading zeros allowed), nothing else.
bool is_com_port(std::string_view name);

// Orders port names by length in bytes, then bytewise, and drops repeats, so "COM2" comes
// before "COM10" and a port registered twice is listed once.
void sort_unique_port_names(std::vector<std::string>& names);

}  // namespace pardex
