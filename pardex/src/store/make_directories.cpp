// Creating a directory with its missing parents, over the platform's one-directory step
// (file_ops.h). A directory that already stands is no failure, also when another thread or
// process made it in the meantime.
#include "base_names.h"
#include "store/file_ops.h"

namespace pardex {

Status make_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return Status::success();
  DirectoryAttempt first = make_directory(dir);
  if (first.made) return Status::success();
  if (!first.parent_missing) {
    if (is_existing_directory(dir)) return Status::success();
    return Error{os_error_text(first.error_code)};
  }
  std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return Error{os_error_text(first.error_code)};
  if (Status made = make_directories(parent); !made) return made;
  DirectoryAttempt second = make_directory(dir);
  if (second.made) return Status::success();
  if (is_existing_directory(dir)) return Status::success();
  return Error{os_error_text(second.error_code)};
}

}  // namespace pardex
