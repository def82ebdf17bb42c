#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvel::testing {

// An X server of the test's own when none is given: Xvfb on a free display number, which
// becomes DISPLAY for the process. With DISPLAY already set it does nothing.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return ok_; }

 private:
  pid_t server_ = -1;
  bool ok_ = false;
};

// An X server of its own beside the test's display, with one screen of `size` ("1366x768") and
// a window manager: for a program started on a screen unlike the test's. DISPLAY stays as it was.
class ScreenOfItsOwn {
 public:
  explicit ScreenOfItsOwn(const std::string& size);
  ~ScreenOfItsOwn();
  ScreenOfItsOwn(const ScreenOfItsOwn&) = delete;
  ScreenOfItsOwn& operator=(const ScreenOfItsOwn&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  std::string display_;
};

// A small window manager on the current display, for tests where maximising must take effect.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t process_ = -1;
};

// Starts `argv` as a child with its standard output and error sent to `output_fd`, or to
// nowhere when it is -1. `extra_environment` entries ("NAME=value") override the inherited ones.
pid_t spawn_process(const std::vector<std::string>& argv, int output_fd = -1,
                    const std::vector<std::string>& extra_environment = {});
void stop_process(pid_t pid);

}  // namespace korvel::testing
