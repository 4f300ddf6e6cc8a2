// The fatal stops behind results read on the wrong side.
#include "velmora/result.h"

#include "velmora/fatal.h"

namespace velmora {

void stop_on_value_of_error(const std::string& error) {
  fatal_stop("value() of a failed result", error);
}

void stop_on_error_of_success() {
  fatal_stop("error() of a successful result", "it holds no error");
}

}  // namespace velmora
