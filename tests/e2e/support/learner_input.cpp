#include "support/learner_input.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace korvel::testing {

using namespace std::chrono_literals;

void move_the_pointer_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
    move_the_pointer_once(step);
    std::this_thread::sleep_for(250ms);
  }
}

void move_the_pointer_once(int step) {
  const std::string x = std::to_string(900 + (step % 2) * 40);
  // A missed move only shortens the activity. The fortified C library marks the result as one
  // to keep, and a cast to void does not count as keeping it.
  [[maybe_unused]] const int moved = std::system(("xdotool mousemove " + x + " 600").c_str());
}

bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace korvel::testing
