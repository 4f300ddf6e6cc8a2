// Creating a directory with its missing parents, over the platform's one-directory steps
// (file_ops.h, file_ops_native.h). A directory that already stands is no failure, also when
// another thread or process made it in the meantime. Each directory made is flushed into its
// parent before anything is written into it.
#include <mutex>

#include "base_names.h"
#include "store/file_ops.h"
#include "store/file_ops_native.h"

namespace pardex {
namespace {

// One creation at a time in the process: a directory that another request thread has just
// made is seen as standing only once its parent has been flushed (or it was removed again).
std::mutex& directory_creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The directory was just made: its name goes to the disk with its parent, or it goes again.
Status flush_new_directory(const std::filesystem::path& dir) {
  Status flushed = flush_directory(dir.parent_path());
  if (!flushed) (void)remove_directory(dir);
  return flushed;
}

Status make_missing_directories(const std::filesystem::path& dir) {
  DirectoryAttempt first = make_directory(dir);
  if (first.made) return flush_new_directory(dir);
  if (!first.parent_missing) {
    if (is_existing_directory(dir)) return Status::success();
    return Error{os_error_text(first.error_code)};
  }
  std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return Error{os_error_text(first.error_code)};
  if (Status made = make_missing_directories(parent); !made) return made;
  DirectoryAttempt second = make_directory(dir);
  if (second.made) return flush_new_directory(dir);
  if (is_existing_directory(dir)) return Status::success();
  return Error{os_error_text(second.error_code)};
}

}  // namespace

Status make_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return Status::success();
  std::lock_guard lock(directory_creation_mutex());
  return make_missing_directories(dir);
}

}  // namespace pardex
