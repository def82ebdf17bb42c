/*
 * Checks that the resource folder is derived from the path of the executable: up from the binary's
 * folder to its parent, then down into share/korvel, so an unpacked or relocated tree needs no
 * fixed prefix.
 */
#include "data_folder/resource_folder.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ResourceFolderTest, IsThePackagesDataFolderBesideTheBinaryFolder) {
  struct Case {
    const char* executable;
    const char* folder;
  };
  const Case cases[] = {
      {"/usr/bin/korvel", "/usr/share/korvel"},
      {"/usr/local/bin/korvel", "/usr/local/share/korvel"},
      {"/tmp/unpacked/usr/bin/korvel", "/tmp/unpacked/usr/share/korvel"},
      {"/home/dev/korvel/build/src/korvel", "/home/dev/korvel/build/share/korvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto folder = resource_folder_for(c.executable);
    EXPECT_EQ(folder, std::filesystem::path(c.folder));
    EXPECT_NE(folder, std::filesystem::path(c.executable).parent_path());
  }
}

TEST(ResourceFolderTest, OfTheRunningProgramSitsBesideItsFolder) {
  const auto folder = current_resource_folder();
  ASSERT_TRUE(folder.has_value());
  // On Linux this link names the running executable, here the test program, which gives the
  // expected folder without asking the code under test.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(*folder, executable.parent_path().parent_path() / "share" / "korvel");
}

}  // namespace
}  // namespace korvel
