#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "support/command_harness.h"
#include "support/random_messages.h"

namespace korvel {
namespace {

using testing::CommandHarness;
using testing::RandomMessages;

constexpr std::uint64_t kMessages = 100000;

// Random calls of the program's commands with arguments of every shape, read and dispatched as
// the bridge does it, on the real worker pool with real files: each is answered, none ends the
// program, and no command meets an exception. KORVEL_RANDOM_SEED repeats a run.
TEST(RandomCommandsTest, EveryCallIsAnsweredAndNoneThrows) {
  const std::uint64_t seed = RandomMessages::seed_from_environment();
  std::cout << "random seed: " << seed << " (KORVEL_RANDOM_SEED=" << seed << " repeats it)"
            << std::endl;
  RecordProperty("random_seed", std::to_string(seed));
  std::vector<std::string> names;
  for (const CommandSpec& command : command_table()) {
    names.emplace_back(command.name);
  }
  RandomMessages messages(seed, names);

  CommandHarness harness;
  std::uint64_t fulfilled = 0, rejected = 0, unknown = 0;
  for (std::uint64_t number = 0; number < kMessages; ++number) {
    const std::string text = messages.next(number);
    const auto reply = harness.call_text(text);
    if (!reply) {
      ++unknown;
      continue;
    }
    if (reply->ok()) {
      ++fulfilled;
      continue;
    }
    ++rejected;
    ASSERT_EQ(reply->error().find("failed unexpectedly"), std::string::npos)
        << "message r" << number << ": " << text.substr(0, 500);
  }
  std::cout << kMessages << " messages: " << fulfilled << " fulfilled, " << rejected
            << " rejected, " << unknown << " for an unknown command" << std::endl;
  for (const std::string& line : harness.lines()) {
    EXPECT_EQ(line.find("failed unexpectedly"), std::string::npos) << line;
  }
  // The pool still serves calls.
  const auto status = harness.call("get_time_tracking_status");
  ASSERT_TRUE(status.has_value() && status->ok());
}

}  // namespace
}  // namespace korvel
