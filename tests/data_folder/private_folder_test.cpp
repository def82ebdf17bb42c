/*
 * Checks that make_private_folder leaves a folder without rights for group or others, whether it
 * is newly made or was already there, and that a failure carries the system's message. Each mode
 * case builds its starting state in a new temporary home, runs the call under a chosen umask and
 * compares the resulting modes.
 */
#include "data_folder/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/expect_failure.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using testing::TempHome;

// The mask drops the file type bits of st_mode and keeps the permissions together with the setuid,
// setgid and sticky bits, so a stray special bit would show as a difference.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Folders made on the way are the owner's alone whatever the umask; the folder itself is closed
// again when it was left open, and what already stood above it keeps its mode.
TEST(PrivateFolderTest, MakesAndRepairsTheFolderForItsOwnerAlone) {
  const struct {
    const char* label;
    mode_t umask;
    unsigned existing_parent;  // 0: the parent is made too
    unsigned existing_folder;  // 0: the folder is made
    unsigned parent_after;
    unsigned folder_after;
  } cases[] = {
      {"all made, umask 0", 0, 0, 0, 0700, 0700},
      {"all made, umask 022", 022, 0, 0, 0700, 0700},
      {"all made, umask 077", 077, 0, 0, 0700, 0700},
      {"the folder left 0755", 022, 0755, 0755, 0755, 0700},
      {"the folder left 0777, umask 0", 0, 0755, 0777, 0755, 0700},
      {"the folder left 0750", 022, 0755, 0750, 0755, 0700},
      {"the folder already private", 022, 0711, 0700, 0711, 0700},
      {"the folder 0500 keeps its owner's narrower rights", 022, 0755, 0500, 0755, 0500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    const auto parent = home.path() / "share";
    const auto folder = parent / "korvel";
    if (c.existing_parent != 0) {
      std::filesystem::create_directory(parent);
      std::filesystem::permissions(parent, std::filesystem::perms(c.existing_parent));
    }
    if (c.existing_folder != 0) {
      std::filesystem::create_directory(folder);
      std::filesystem::permissions(folder, std::filesystem::perms(c.existing_folder));
    }
    // The umask belongs to the whole process, so it is put back before the assertion, which could
    // otherwise end the test with the changed value still in force.
    const mode_t saved = ::umask(c.umask);
    const Status made = make_private_folder(folder);
    ::umask(saved);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(parent), c.parent_after);
    EXPECT_EQ(mode_of(folder), c.folder_after);
    // The 0500 case leaves a folder its owner cannot write in; full owner rights are back before
    // the temporary home goes out of scope.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
}

TEST(PrivateFolderTest, AFileInTheWayIsTheSystemsFailure) {
  TempHome home;
  testing::write_file(home.path() / "taken", "");
  const Status made = make_private_folder(home.path() / "taken" / "korvel");
  ASSERT_FAILURE(made, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace korvel
