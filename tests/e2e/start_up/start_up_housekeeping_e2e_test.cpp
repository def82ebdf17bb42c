#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Files of the data folder before the program starts, and whether each is still there once it
// has set up its window.
TEST(StartUpHousekeepingTest, TheProgramRemovesOnlyWhatInterruptedWritesLeftBehind) {
  TempHome home;
  NoSessionBus no_bus;
  std::filesystem::create_directories(home.data_dir());
  const struct {
    const char* name;
    bool kept;
  } files[] = {
      {".time_data.json.Ab12Cd", false},
      {".device_id.txt.x9Y8z7", false},
      {".time_data.json.keep", true},  // not the writer's pattern
      {"notes.txt", true},
  };
  for (const auto& file : files) {
    write_file(home.data_dir() / file.name, "left behind");
  }

  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s).has_value());
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(std::filesystem::exists(home.data_dir() / file.name), file.kept);
  }
}

}  // namespace
}  // namespace korvel::testing
