// The shipped program starts the web engine's helpers with the allocator's mapping threshold
// fixed, unless the user's environment already chooses one: then the helpers get that choice
// and nothing of the program's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// The value of `name` in the environment the process `pid` started with.
std::optional<std::string> started_with(pid_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string environ_text((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
  const std::string prefix = name + "=";
  std::size_t start = 0;
  while (start < environ_text.size()) {
    std::size_t end = environ_text.find('\0', start);
    if (end == std::string::npos) {
      end = environ_text.size();
    }
    const std::string entry = environ_text.substr(start, end - start);
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      return entry.substr(prefix.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

TEST(WebHelperAllocatorTest, HelpersStartWithTheFixedThresholdUnlessTheUserChoseOne) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::optional<std::string> expected;  // MALLOC_MMAP_THRESHOLD_ in every helper
  } cases[] = {
      {"nothing chosen", {}, "131072"},
      {"the user's own variable", {"MALLOC_MMAP_THRESHOLD_=65536"}, "65536"},
      {"among the tunables",
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
       std::nullopt},
  };
  // Whatever the test itself was started with, each case sets only what it names.
  ::unsetenv("MALLOC_MMAP_THRESHOLD_");
  ::unsetenv("GLIBC_TUNABLES");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoSessionBus no_bus;
    TempHome home;
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, c.environment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    // The page has stored the record: its web process and the network process are up.
    ASSERT_TRUE(wait_for_file(home.data_dir() / "time_data.json", 30s));
    const std::vector<ProcessEntry> processes = descendants_of(program->pid());
    for (const char* helper : {"WebKitWebProces", "WebKitNetworkPr"}) {
      const std::vector<pid_t> pids = named(processes, helper);
      ASSERT_FALSE(pids.empty()) << "no " << helper;
      for (const pid_t pid : pids) {
        EXPECT_EQ(started_with(pid, "MALLOC_MMAP_THRESHOLD_"), c.expected) << helper;
      }
    }
    program->send_signal(SIGTERM);
    ASSERT_TRUE(program->wait_for_exit(10s).has_value()) << "the program did not end";
  }
}

}  // namespace
}  // namespace korvel::testing
