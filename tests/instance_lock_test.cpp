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
  const struct {
    std::filesystem::path file;
    const char* problem;
  } cases[] = {
      {home.path() / "a-file" / kInstanceLockFileName, "Not a directory"},
      {home.path(), "Is a directory"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    InstanceLock lock = InstanceLock::acquire(row.file);
    EXPECT_EQ(lock.state(), InstanceLockState::kUnavailable);
    EXPECT_EQ(lock.problem(), row.problem);
  }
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
