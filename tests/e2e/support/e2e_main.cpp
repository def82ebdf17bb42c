#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/virtual_display.h"
#include "support/wayland_compositor.h"

namespace {

// Skips every test of the run, visibly, with the reason: a run asked for on a display server
// that this machine cannot offer neither passes nor fails.
class SkipEveryTest : public ::testing::Environment {
 public:
  explicit SkipEveryTest(std::string reason) : reason_(std::move(reason)) {}
  void SetUp() override { GTEST_SKIP() << reason_; }

 private:
  std::string reason_;
};

std::string x_display() {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "?";
}

}  // namespace

// Every end-to-end test runs against a real web view; without a display of the caller's, it
// gets a virtual one of its own for the whole run. Asked for a Wayland session (the build's
// Wayland runs), it runs a compositor of its own inside that display. Each run names the display
// server it ran on in its output.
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
  std::unique_ptr<korvel::testing::WaylandCompositor> compositor;
  if (korvel::testing::running_on_wayland()) {
    if (!korvel::testing::WaylandCompositor::installed()) {
      // In GoogleTest's own words too, which CTest reads to report the test as skipped: a skip in
      // the global set-up alone leaves the tests counted as passed.
      std::printf(
          "display server: Wayland, not available: weston is not installed\n"
          "[  SKIPPED ] no Wayland compositor: weston is not installed\n");
      std::fflush(stdout);
      ::testing::AddGlobalTestEnvironment(
          new SkipEveryTest("no Wayland compositor: weston is not installed"));
      return RUN_ALL_TESTS();
    }
    compositor = std::make_unique<korvel::testing::WaylandCompositor>();
    if (!compositor->ok()) {
      fprintf(stderr, "cannot start a Wayland compositor (weston) on %s\n", x_display().c_str());
      return 1;
    }
    std::printf("display server: Wayland (%s)\n", compositor->description().c_str());
  } else {
    std::printf("display server: X11 (%s)\n", x_display().c_str());
  }
  std::fflush(stdout);
  return RUN_ALL_TESTS();
}
