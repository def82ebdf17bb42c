/*
 * Checks where the program's data folder lies. The platform rules are functions of a HomeSources
 * value, so both can be tested on one system; the last test goes through app_data_dir, which takes
 * its values from the running process.
 */
#include "data_folder/app_data_dir.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

TEST(AppDataDirTest, FolderRulesPerPlatform) {
  // The sources are HOME, the home from the user database and XDG_DATA_HOME, in that order, and an
  // empty value counts as missing. The Linux rule prefers an absolute XDG_DATA_HOME and can then
  // do without a home; the macOS rule does not use it, so the same sources fail there.
  struct Case {
    const char* name;
    HomeSources sources;
    const char* linux_folder;  // nullptr: no folder
    const char* macos_folder;
  } cases[] = {
      {"HOME",
       {"/home/ann", "/home/db", std::nullopt},
       "/home/ann/.local/share/korvel",
       "/home/ann/Library/Application Support/korvel"},
      {"empty HOME falls back to the user database",
       {"", "/home/db", std::nullopt},
       "/home/db/.local/share/korvel",
       "/home/db/Library/Application Support/korvel"},
      {"absolute XDG_DATA_HOME",
       {"/home/ann", std::nullopt, "/data"},
       "/data/korvel",
       "/home/ann/Library/Application Support/korvel"},
      {"relative XDG_DATA_HOME is ignored",
       {"/home/ann", std::nullopt, "data"},
       "/home/ann/.local/share/korvel",
       "/home/ann/Library/Application Support/korvel"},
      {"XDG_DATA_HOME without a home",
       {std::nullopt, std::nullopt, "/data"},
       "/data/korvel",
       nullptr},
      {"no home at all", {"", "", ""}, nullptr, nullptr},
      {"nothing known", {std::nullopt, std::nullopt, std::nullopt}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [rule, expected] :
         {std::pair{&linux_app_data_dir, c.linux_folder}, {&macos_app_data_dir, c.macos_folder}}) {
      auto folder = rule(c.sources);
      if (expected == nullptr) {
        ASSERT_FAILURE(folder, "Could not determine app data directory");
      } else {
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(folder->string(), expected);
      }
    }
  }
}

TEST(AppDataDirTest, UsesTheProcessHomeAndDoesNotCreateTheFolder) {
  // Has to exist before app_data_dir is called, since the expected folder lies in this temporary
  // home.
  testing::TempHome home;
  auto folder = app_data_dir();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, home.data_dir());
  EXPECT_FALSE(std::filesystem::exists(*folder));
}

}  // namespace
}  // namespace korvel
