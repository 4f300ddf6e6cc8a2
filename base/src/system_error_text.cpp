// Error texts for standard error codes, on top of the platform's os_error_text.
#include "velmora/system_error_text.h"

namespace velmora {

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category()) return os_error_text(code.value());
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace velmora
