#include "base/group_supervisor.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Only the exact decimal id of the real parent makes a process the supervised copy; anything
// else (a marker left in a shell's environment, one copied from another run) leaves it to
// supervise itself.
TEST(SupervisorMarkerTest, OnlyTheParentsOwnIdMarksTheCopy) {
  static const struct {
    const char* marker;
    pid_t parent;
    bool names_it;
  } cases[] = {
      {"4242", 4242, true},
      {"2147483647", 2147483647, true},
      {nullptr, 4242, false},
      {"", 4242, false},
      {"4243", 4242, false},
      {"04242", 4242, false},
      {"+4242", 4242, false},
      {"-4242", 4242, false},
      {" 4242", 4242, false},
      {"4242 ", 4242, false},
      {"4242x", 4242, false},
      {"0x1092", 4242, false},
      {"21474836470", 4242, false},  // beyond any process id
      {"1", 1, false},               // adopted by init: the supervisor is gone
      {"0", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker == nullptr ? "(unset)" : c.marker);
    EXPECT_EQ(marker_names_parent(c.marker, c.parent), c.names_it);
  }
}

}  // namespace
}  // namespace korvel
