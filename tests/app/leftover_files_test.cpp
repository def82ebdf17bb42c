/*
 * Tests the start-up removal of temporary files that interrupted atomic writes leave in the data
 * folder. Each test fills a folder under a temporary home, runs the removal through a lookup for
 * that folder, then compares the returned count and the names that remain. One test makes real
 * leftovers by having child processes killed in mid-write, and the others create files by name to
 * pin down which names, file types and contents are spared.
 */
#include "app/leftover_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "base/file_io.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Lists direct entries only, links and folders included, and throws if the folder does not exist.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class LeftoverFilesTest : public ::testing::Test {
 protected:
  AppDataDirLookup lookup() const {
    return [folder = folder_]() -> Result<fs::path> { return folder; };
  }

  testing::TempHome home_;
  // Must stay declared after home_, since members are initialised in declaration order and this
  // one reads home_.
  fs::path folder_ = home_.data_dir();
};

// Writes `size` bytes to `path` in a child process that the system ends part-way, as a crash
// or a kill would: the file size limit stops it with SIGXFSZ inside the write.
void write_and_die(const fs::path& path, std::size_t size) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ dumps core by default, so the limit of zero keeps core files from being left behind
    // by the test.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The limits are set after the fork and so bind the child alone. At 4096 bytes, a write of 1
    // MiB cannot finish. If the writer did return, _exit would end the child normally and the
    // WIFSIGNALED check in the parent would fail.
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)write_file_atomically(path, std::string(size, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not interrupted";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}

TEST_F(LeftoverFilesTest, WritesKilledPartWayLeaveFilesThatStartUpRemoves) {
  testing::write_file(folder_ / "time_data.json", "whole record");
  testing::write_file(folder_ / "device_id.txt", "whole id");
  for (int i = 0; i < 3; ++i) {
    write_and_die(folder_ / "time_data.json", 1024 * 1024);
  }
  write_and_die(folder_ / "device_id.txt", 1024 * 1024);
  // Two whole files plus three and one leftovers make six, so the repeated writes to one target
  // must each have used a different temporary name.
  ASSERT_EQ(names_in(folder_).size(), 6u) << "each killed write leaves its temporary file";

  EXPECT_EQ(remove_leftover_temporary_files(lookup()), 4u);
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"device_id.txt", "time_data.json"}));
  EXPECT_EQ(testing::read_file(folder_ / "time_data.json"), "whole record");
  EXPECT_EQ(testing::read_file(folder_ / "device_id.txt"), "whole id");
}

TEST_F(LeftoverFilesTest, OnlyTheWritersOwnTemporaryNamesAreRemoved) {
  const std::set<std::string> removed = {".time_data.json.a1B2c3", ".device_id.txt.ZZ9zz9"};
  // Each name misses the pattern in one way: no temporary suffix, five or seven characters in
  // place of six, a hyphen in the suffix, no leading dot, another base name, or an empty suffix.
  const std::set<std::string> kept = {
      "time_data.json",          "device_id.txt",          ".time_data.json.a1B2c",
      ".time_data.json.a1B2c3d", ".time_data.json.a1-2c3", "time_data.json.a1B2c3",
      ".korvel.lock.a1B2c3",     ".device_id.txt.",        "notes.txt",
  };
  for (const std::set<std::string>* names : {&removed, &kept}) {
    for (const std::string& name : *names) {
      testing::write_file(folder_ / name, "content");
    }
  }
  // Only plain files: a folder or a link under such a name is not the writer's.
  fs::create_directory(folder_ / ".time_data.json.dir123");
  // The name fits the pattern and the target is a plain file, so a type check that followed links
  // would remove it.
  fs::create_symlink(folder_ / "notes.txt", folder_ / ".device_id.txt.lnk123");

  EXPECT_EQ(remove_leftover_temporary_files(lookup()), removed.size());

  std::set<std::string> expected = kept;
  expected.insert(".time_data.json.dir123");
  expected.insert(".device_id.txt.lnk123");
  EXPECT_EQ(names_in(folder_), expected);
}

TEST_F(LeftoverFilesTest, AWholeRecordThatOnlyMissedItsRenameStaysForTheRecordsStart) {
  testing::write_file(folder_ / "time_data.json", "whole record");
  const std::string whole =
      "{\n  \"device_id\": \"d\",\n  \"sessions\": [],\n  \"last_sync\": 1,\n"
      "  \"total_unsync_time\": 0\n}";
  testing::write_file(folder_ / ".time_data.json.Whole1", whole);
  // Dropping the last character removes the closing brace, so the text no longer parses as a
  // record and the file is removed.
  testing::write_file(folder_ / ".time_data.json.Cut123", whole.substr(0, whole.size() - 1));
  testing::write_file(folder_ / ".device_id.txt.Whole1", "a whole id is no record");

  // The two removed are the cut record and the device id file. The whole record stays even though
  // time_data.json exists beside it.
  EXPECT_EQ(remove_leftover_temporary_files(lookup()), 2u);
  EXPECT_EQ(names_in(folder_), (std::set<std::string>{"time_data.json", ".time_data.json.Whole1"}));
}

TEST_F(LeftoverFilesTest, MissingOrUnknownFolderIsLeftAlone) {
  EXPECT_EQ(remove_leftover_temporary_files(lookup()), 0u);
  // Nothing has been written in this test, so the folder is still missing, and the removal must
  // not create it.
  EXPECT_FALSE(fs::exists(folder_));
  const AppDataDirLookup unknown = []() -> Result<fs::path> { return failure(kNoAppDataDirError); };
  EXPECT_EQ(remove_leftover_temporary_files(unknown), 0u);
}

}  // namespace
}  // namespace korvel
