/*
 * Starts the shipped program under a temporary home and checks from outside what a caller can see:
 * printed lines, exit status and the files it leaves. The tests cover a normal start, a start
 * without a display, command line arguments, and relative XDG folders. Those that need a running
 * program wait for its "Device Info: " line before they look at any file, because that line marks
 * the point where the device id can be compared or looked for. The expected system name comes from
 * the system shell, which makes it independent of the program's own reading of os-release.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// What this machine's os-release says, read by the system shell: NAME and VERSION_ID joined by a
// space, or NAME alone.
std::string os_release_label() {
  // The single quotes keep the shell that popen() starts from expanding the variables before the
  // inner one has read the file. `:+` adds the space and the version when VERSION_ID is set and
  // not empty: NAME=Example with VERSION_ID=12 gives "Example 12", without it "Example".
  FILE* shell = ::popen(
      "sh -c '{ . /etc/os-release || . /usr/lib/os-release; } 2>/dev/null; "
      "printf %s \"$NAME${VERSION_ID:+ $VERSION_ID}\"'",
      "r");
  std::string label;
  if (shell == nullptr) {
    return label;
  }
  char buffer[256];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, shell)) {
    label.append(buffer, read);
  }
  ::pclose(shell);
  return label;
}

TEST(ProgramTest, StartsAndReportsTheDeviceItKeeps) {
  TempHome home;
  NoSessionBus no_bus;
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  const std::string line = program->wait_for_line("Device Info: ", 60s).value_or("");
  program.reset();

  ASSERT_FALSE(line.empty()) << "no \"Device Info: \" line on standard output";
  const std::string device_id = read_file(home.data_dir() / "device_id.txt");
  const std::string os = os_release_label();
  // With no name to compare against, the test stops here instead of blaming the program's line.
  ASSERT_FALSE(os.empty()) << "this machine has no os-release NAME";
  EXPECT_EQ(line, "Device Info: DeviceInfo { device_id: \"" + device_id +
                      "\", device_type: \"desktop\", os: \"" + os + "\", app_version: \"1.0.0\" }");
  // Two empty ids would pass the comparison above; the length rules that out.
  EXPECT_EQ(device_id.size(), 36u);
}

TEST(ProgramTest, WithoutADisplayItSaysWhyAndFails) {
  TempHome home;
  NoSessionBus no_bus;
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  ASSERT_TRUE(program);
  const auto line = program->wait_for_line("error while running zarn application", 30s);
  const auto status = program->wait_for_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(line.value_or(""), "error while running zarn application: cannot open display");
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; death by a
  // signal does not count as the expected failure.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "device_id.txt"));
}

// What a packager's smoke test and a mistyped start see: an answer and an end, without a
// display, and nothing written to the home folder.
TEST(ProgramTest, ArgumentsAreAnsweredWithoutADisplayOrAWindow) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
    int exit_status;
  } cases[] = {
      {{"--help"}, "Usage: korvel [--help | --version]", 0},
      {{"--version"}, "korvel 1.0.0", 0},
      {{"--sync-now"}, "korvel: unknown argument: \"--sync-now\" (see korvel --help)", 2},
      {{"--version", "extra"}, "korvel: unknown argument: \"extra\" (see korvel --help)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    TempHome home;
    NoSessionBus no_bus;
    std::vector<std::string> argv = {KORVEL_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    auto program = ProgramProcess::spawn(argv, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(program);
    const auto status = program->wait_for_exit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), c.exit_status);
    const auto lines = program->all_lines(5s);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line);
    // A refusal is one line and nothing more. The successful answers may go on after their first
    // line, which is all that is compared for them.
    if (c.exit_status != 0) {
      EXPECT_EQ(lines.size(), 1u);
    }
    // Looks at the whole home folder and not just the data folder, so a stray cache or settings
    // folder fails the test too.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "the home folder was written to";
  }
}

// Relative XDG folders are ignored by every part of the program, the web engine, its helpers and
// the libraries included: nothing lands below the folder the program was started in.
TEST(ProgramTest, RelativeXdgFoldersPutNothingBelowTheCurrentFolder) {
  TempHome home;
  NoSessionBus no_bus;
  const std::filesystem::path started_in = home.path() / "started-in";
  std::filesystem::create_directories(started_in);
  // The arguments after the script become its $0 and $1, so paths with spaces need no further
  // quoting. `&&` prevents a start in the wrong folder if cd fails, and exec puts the program in
  // the shell's place, under the process id that was spawned.
  auto program = ProgramProcess::spawn(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", started_in.string(), KORVEL_BINARY},
      {"XDG_DATA_HOME=relative/data", "XDG_CONFIG_HOME=relative/config",
       "XDG_CACHE_HOME=relative/cache", "XDG_STATE_HOME=relative/state"});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the program did not start";
  // The dashboard's first paint and storage: the engine has made its folders by then.
  std::this_thread::sleep_for(3s);
  program.reset();

  // Collects the paths instead of stopping at the first, so that a failure names everything found
  // there.
  std::vector<std::string> below;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(started_in)) {
    below.push_back(std::filesystem::relative(entry.path(), started_in).string());
  }
  EXPECT_EQ(below, std::vector<std::string>{});
  // The other half of the check: the files did get written, in the default places, so the empty
  // folder above is not due to a program that wrote nothing.
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "device_id.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".cache" / "korvel"))
      << "the engine's cache is not in its default place below the home folder";
}

}  // namespace
}  // namespace korvel::testing
