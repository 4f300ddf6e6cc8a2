// The file layer's whole-file write through a temporary file, and files of an open directory
// reached by their names.
#include "store/file_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pardex {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "a.json";
  ASSERT_TRUE(write_file_atomically(dir.path() / "a.tmp", target, "first, the longer one",
                                    OnFailure::RemoveTemporary));
  EXPECT_EQ(file_text(target), "first, the longer one");
  ASSERT_TRUE(
      write_file_atomically(dir.path() / "a.tmp", target, "second", OnFailure::KeepTemporary));
  EXPECT_EQ(file_text(target), "second");
  // A temporary file left by an earlier failure is cut, not appended to.
  write_file(dir.path() / "b.tmp", std::string(1000, 'z'));
  ASSERT_TRUE(write_file_atomically(dir.path() / "b.tmp", dir.path() / "b.json", "",
                                    OnFailure::KeepTemporary));
  EXPECT_EQ(file_text(dir.path() / "b.json"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(WriteFileAtomically, FailedRenameRemovesOrKeepsTheTemporaryFileAsAsked) {
  const std::pair<OnFailure, bool> cases[] = {
      {OnFailure::RemoveTemporary, false},
      {OnFailure::KeepTemporary, true},
  };
  for (const auto& [on_failure, kept] : cases) {
    SCOPED_TRACE(kept ? "keep" : "remove");
    TempDir dir;
    // A directory with a file in it stands where the target should be.
    fs::create_directories(dir.path() / "target" / "inside");
    const Status written =
        write_file_atomically(dir.path() / "x.tmp", dir.path() / "target", "bytes", on_failure);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
    EXPECT_TRUE(fs::is_directory(dir.path() / "target" / "inside"));
    EXPECT_EQ(fs::exists(dir.path() / "x.tmp"), kept);
    EXPECT_EQ(file_text(dir.path() / "x.tmp"), kept ? "bytes" : "");
  }

  // No directory to write into: nothing is created.
  TempDir dir;
  const Status written = write_file_atomically(
      dir.path() / "none" / "x.tmp", dir.path() / "none" / "x", "bytes", OnFailure::KeepTemporary);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

bool is_bin(FileNameView name) {
  return has_extension(name, "bin");
}

TEST(OpenDirectory, ListsReadsAndRemovesFilesByName) {
  TempDir dir;
  write_file(dir.path() / "2.bin", "two");
  write_file(dir.path() / "1.bin", "one");
  write_file(dir.path() / "1.tmp", "skipped");
  fs::create_directories(dir.path() / "3.bin");  // listed: the type is not looked at

  Result<OpenDirectory> open = open_directory(dir.path());
  ASSERT_TRUE(open) << open.error();
  std::vector<FileName> names = list_file_names(open.value(), is_bin);
  std::sort(names.begin(), names.end());
  const std::vector<FileName> expected = {fs::path("1.bin").native(), fs::path("2.bin").native(),
                                          fs::path("3.bin").native()};
  ASSERT_EQ(names, expected);

  Result<std::string> content = read_whole_file(open.value(), names[1]);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content.value(), "two");
  EXPECT_FALSE(read_whole_file(open.value(), names[2]));  // a directory
  EXPECT_TRUE(remove_file(open.value(), names[0]));
  EXPECT_FALSE(remove_file(open.value(), names[0]));  // gone already
  EXPECT_FALSE(remove_file(open.value(), names[2]));  // never a directory
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1.tmp", "2.bin", "3.bin"}));

  // Neither a missing directory nor a file opens as a directory.
  EXPECT_FALSE(open_directory(dir.path() / "missing"));
  EXPECT_FALSE(open_directory(dir.path() / "1.tmp"));
}

}  // namespace
}  // namespace pardex
