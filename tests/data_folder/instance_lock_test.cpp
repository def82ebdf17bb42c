#include "data_folder/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/temp_home.h"

extern char** environ;

namespace korvel {
namespace {

using testing::TempHome;
using testing::write_file;

TEST(InstanceLockTest, OneHolderAtATime) {
  TempHome home;
  const auto file = home.path() / "not-yet" / "there" / kInstanceLockFileName;
  InstanceLock first = InstanceLock::acquire(file);
  EXPECT_EQ(first.state(), InstanceLockState::kHeld);
  EXPECT_TRUE(std::filesystem::exists(file)) << "folder and file are made when missing";

  // Every acquire opens the file anew, so a second one conflicts as another process's would.
  InstanceLock second = InstanceLock::acquire(file);
  EXPECT_EQ(second.state(), InstanceLockState::kHeldByAnother);
  EXPECT_EQ(second.problem(), "");

  // A moved lock still holds; only the end of its last owner lets go.
  InstanceLock moved = std::move(first);
  EXPECT_EQ(InstanceLock::acquire(file).state(), InstanceLockState::kHeldByAnother);
  { InstanceLock gone = std::move(moved); }
  EXPECT_EQ(InstanceLock::acquire(file).state(), InstanceLockState::kHeld);
}

TEST(InstanceLockTest, NoLockFileMeansUnavailableWithTheSystemsReason) {
  TempHome home;
  write_file(home.path() / "a-file", "");
  // Links planted in the lock's place: the program neither locks nor creates what they name.
  const auto elsewhere = home.path() / "elsewhere";
  write_file(elsewhere, "someone's file");
  std::filesystem::create_directory(home.path() / "planted");
  std::filesystem::create_symlink(elsewhere, home.path() / "planted" / kInstanceLockFileName);
  std::filesystem::create_directory(home.path() / "dangling");
  std::filesystem::create_symlink(home.path() / "created-elsewhere",
                                  home.path() / "dangling" / kInstanceLockFileName);
  const struct {
    std::filesystem::path file;
    const char* problem;
  } cases[] = {
      {home.path() / "a-file" / kInstanceLockFileName, "Not a directory"},
      {home.path(), "Is a directory"},
      {home.path() / "planted" / kInstanceLockFileName, "Too many levels of symbolic links"},
      {home.path() / "dangling" / kInstanceLockFileName, "Too many levels of symbolic links"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    InstanceLock lock = InstanceLock::acquire(row.file);
    EXPECT_EQ(lock.state(), InstanceLockState::kUnavailable);
    EXPECT_EQ(lock.problem(), row.problem);
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "created-elsewhere"));
  EXPECT_EQ(testing::read_file(elsewhere), "someone's file");
}

TEST(InstanceLockTest, ProcessesStartedMeanwhileDoNotKeepTheLock) {
  TempHome home;
  const auto file = home.path() / kInstanceLockFileName;
  pid_t child = -1;
  {
    InstanceLock lock = InstanceLock::acquire(file);
    ASSERT_EQ(lock.state(), InstanceLockState::kHeld);
    // As the web view starts its helper processes while the program runs.
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_EQ(InstanceLock::acquire(file).state(), InstanceLockState::kHeld);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace korvel
