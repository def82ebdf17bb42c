#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/learner_input.h"
#include "support/program_process.h"
#include "support/scoped_variable.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    ADD_FAILURE() << "missing: " << path;
    return 0;
  }
  return status.st_mode & 07777;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// What the user "nobody" reads of `folders` through the system's own tools: every file it can
// list, then the content of every one of them it can open. Empty when the folders keep it out.
std::string read_as_another_user(const std::vector<std::filesystem::path>& folders) {
  std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '";
  for (const auto& folder : folders) {
    command += "find \"" + folder.string() + "\" -mindepth 1 -print -type f -exec cat {} +; ";
  }
  command += "' 2>/dev/null";
  FILE* reader = ::popen(command.c_str(), "r");
  std::string seen;
  if (reader == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return seen;
  }
  char buffer[4096];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, reader)) {
    seen.append(buffer, read);
  }
  ::pclose(reader);
  return seen;
}

// The learner's data, the web engine's storage and cache, and the files the program writes stay
// its owner's alone whatever umask the desktop starts it with, and folders an older version left
// open are closed again at the start.
TEST(PrivateFilesTest, TheLearnersFilesAreTheOwnersAloneWhateverTheUmask) {
  const struct {
    const char* label;
    mode_t umask;
    mode_t leftover_folders;  // 0: a fresh home
  } cases[] = {
      {"umask 022, fresh home", 022, 0},
      {"umask 002, fresh home", 002, 0},
      {"umask 022, folders left open by an older version", 022, 0755},
      {"umask 002, folders left open by an older version", 002, 0775},
  };
  // Homes below the test's own folder, which every user may pass through: the system's
  // temporary folder may be closed to others, and the web engine's sandbox will not run from
  // /var/tmp.
  const auto open_to_others = std::filesystem::current_path() / "homes-open-to-others";
  std::filesystem::create_directories(open_to_others);
  std::filesystem::permissions(open_to_others, std::filesystem::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A home as the desktop makes it: others may pass through, so only the modes below it guard.
    std::optional<TempHome> made;
    {
      ScopedVariable shared_temp("TMPDIR", open_to_others.string());
      made.emplace();
    }
    TempHome& home = *made;
    std::filesystem::permissions(home.path(), std::filesystem::perms(0755));
    NoSessionBus no_bus;
    const auto data = home.data_dir();
    const auto cache = home.path() / ".cache" / "korvel";
    if (c.leftover_folders != 0) {
      for (const auto& folder : {data, cache}) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(c.leftover_folders));
      }
    }

    const mode_t saved = ::umask(c.umask);
    auto program = ProgramProcess::spawn({KORVEL_BINARY},
                                         {"XDG_CACHE_HOME=" + (home.path() / ".cache").string()});
    ::umask(saved);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s).has_value());
    // The dashboard's tracker stores its first record, the engine its cache, soon after.
    ASSERT_TRUE(wait_for_file(data / "time_data.json", 30s));
    ASSERT_TRUE(wait_for_file(cache / "WebKitCache", 30s));
    program.reset();

    for (const auto& folder : {data, cache}) {
      EXPECT_EQ(octal(mode_of(folder)), "0700") << folder;
    }
    for (const char* name : {"time_data.json", "device_id.txt", "korvel.lock"}) {
      EXPECT_EQ(octal(mode_of(data / name)), "0600") << name;
    }
    if (::geteuid() == 0) {
      // The same reader gets an open folder's file, so an empty answer below means closed.
      const auto open = home.path() / "open";
      std::filesystem::create_directory(open);
      std::filesystem::permissions(open, std::filesystem::perms(0755));
      write_file(open / "note.txt", "readable by all");
      std::filesystem::permissions(open / "note.txt", std::filesystem::perms(0644));
      ASSERT_NE(read_as_another_user({open}).find("readable by all"), std::string::npos)
          << "another user cannot read even an open folder here";
      EXPECT_EQ(read_as_another_user({data, cache}), "");
    }
  }
  std::error_code ignored;
  std::filesystem::remove(open_to_others, ignored);
}

}  // namespace
}  // namespace korvel::testing
