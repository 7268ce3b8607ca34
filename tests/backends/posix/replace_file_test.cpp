/*
 * Checks the order in which replace_file syncs to disk, what it leaves behind when a sync fails,
 * and how is_absent judges paths that cannot be followed. A replacement fsync records the status
 * of the descriptor it is given in a shared list and fails with EIO when the shared switch selects
 * that kind of descriptor. The fixture resets both before a test; the test then sets the switch
 * just around the call under study.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shell/system.hpp"

// The system layer's fsync calls come here: this program's own definition
// takes the place of the C library's for the code linked into it, so a test
// can see which descriptors are synced and make the file system fail.
namespace {

enum class FsyncFailure { none, file, folder };
FsyncFailure failing = FsyncFailure::none;
// Whole records are kept because a descriptor number means nothing once closed, while the inode
// still identifies the file.
std::vector<struct stat> synced;  // what each call synced, in order

}  // namespace

extern "C" int fsync(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0) synced.push_back(status);
  // If fstat failed, the mode is still zero and the descriptor counts as a file.
  const bool folder = S_ISDIR(status.st_mode);
  if ((failing == FsyncFailure::file && !folder) || (failing == FsyncFailure::folder && folder)) {
    errno = EIO;
    return -1;
  }
  // The raw system call reaches the kernel; calling fsync here would come back to this function.
  return static_cast<int>(syscall(SYS_fsync, descriptor));
}

namespace ondrava::system {
namespace {

// The iterator's own descriptor is counted too, so results are fit for comparing with each other,
// not as absolute numbers.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("ondrava-replace-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(target()) << "old";
    failing = FsyncFailure::none;
    synced.clear();
  }
  void TearDown() override {
    failing = FsyncFailure::none;
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path target() const { return folder_ / "answers.tsv"; }

  std::filesystem::path folder_;
};

TEST_F(ReplaceFile, TheNewFileAndItsFolderEntryReachTheDisk) {
  ASSERT_TRUE(replace_file(FilePath(target().string()), "new"));
  EXPECT_EQ(contents(target()), "new");
  struct stat folder {};
  ASSERT_EQ(stat(folder_.c_str(), &folder), 0);
  struct stat file {};
  ASSERT_EQ(stat(target().c_str(), &file), 0);
  // The file's data first, then the folder that names it.
  ASSERT_EQ(synced.size(), 2u);
  // A rename keeps the inode, so a file synced under another name can still be matched with what
  // is now at the target.
  EXPECT_EQ(synced[0].st_ino, file.st_ino);
  EXPECT_EQ(synced[1].st_ino, folder.st_ino);
  EXPECT_TRUE(S_ISDIR(synced[1].st_mode));
}

TEST_F(ReplaceFile, AFailedSyncIsReportedAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    FsyncFailure failure;
    const char* left;  // the target's contents afterwards
  };
  const Case cases[] = {
      {"the file's data: the old file stays", FsyncFailure::file, "old"},
      // The rename has happened; only its durability is in doubt.
      {"the folder's entry", FsyncFailure::folder, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored for each case, since an earlier one may have left "new" behind.
    std::ofstream(target()) << "old";
    const std::size_t before = open_descriptors();
    failing = c.failure;
    const auto replaced = replace_file(FilePath(target().string()), "new");
    failing = FsyncFailure::none;
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().description.find("os error"), std::string::npos)
        << replaced.error().description;
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(contents(target()), c.left);
    EXPECT_FALSE(std::filesystem::exists(target().string() + ".new"));
  }
}

TEST(IsAbsent, TellsNothingFromSomethingUnreadable) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("ondrava-absent-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // This link points at itself, so following it fails with an error other than absence. The
  // dangling link below leads nowhere, yet the link itself exists, so it must not count as absent
  // either.
  std::filesystem::create_symlink("loop", folder / "loop");
  std::filesystem::create_symlink("nowhere", folder / "dangling");
  EXPECT_TRUE(is_absent(FilePath((folder / "missing").string())));
  EXPECT_TRUE(is_absent(FilePath((folder / "no-folder" / "missing").string())));
  EXPECT_FALSE(is_absent(FilePath(folder.string())));
  EXPECT_FALSE(is_absent(FilePath((folder / "loop").string())));
  EXPECT_FALSE(is_absent(FilePath((folder / "dangling").string())));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ondrava::system
