// Writing a file whole through a temporary file and a rename, on the platform's two steps.
#include "store/file_ops.h"

#include "store/file_ops_native.h"

namespace pardex {

Status write_file_atomically(const std::filesystem::path& temporary,
                             const std::filesystem::path& target, std::string_view bytes,
                             TemporaryOnFailure on_failure) {
  Status done = write_whole_file(temporary, bytes);
  if (done) done = replace_file(temporary, target);
  if (!done && on_failure == TemporaryOnFailure::Remove) (void)remove_file(temporary);
  return done;
}

}  // namespace pardex
