// Error texts for standard error codes, on top of the platform's own os_error_text.
#include "os_error.h"

namespace pardex {

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category()) return os_error_text(code.value());
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace pardex
