// Writing a file whole through a temporary file and a rename, on the platform's steps.
#include "store/file_ops.h"

#include "store/file_ops_native.h"

namespace pardex {

Status write_file_atomically(const std::filesystem::path& temporary,
                             const std::filesystem::path& target, std::string_view bytes,
                             OnFailure on_failure) {
  Status written = write_whole_file(temporary, bytes);
  if (written) written = rename_file(temporary, target);
  if (!written) {
    if (on_failure != OnFailure::KeepTemporary) (void)remove_file(temporary);
    return written;
  }
  Status flushed = flush_directory(target.parent_path());
  if (!flushed && on_failure == OnFailure::RemoveWritten && !remove_file(target)) {
    return Status::success();  // the file stands; a caller told of a failure would write it again
  }
  return flushed;
}

}  // namespace pardex
