// The program's JSON value: null, bool, three number kinds, string, array and an object whose
// keys keep their insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::ordered_json;

}  // namespace velmora
