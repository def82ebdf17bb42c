#include <gtest/gtest.h>

#include <csignal>

#include "support/virtual_display.h"

// Every end-to-end test runs against a real web view; without a display of the caller's, it
// gets a virtual one of its own for the whole run.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  bool listing = ::testing::GTEST_FLAG(list_tests);
  if (listing) {
    return RUN_ALL_TESTS();
  }
  korvel::testing::VirtualDisplay display;
  if (!display.ok()) {
    fprintf(stderr, "cannot start a virtual display (Xvfb)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
