#include "support/wayland_compositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kSocketName[] = "wayland-korvel-test";
std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
      output.append(buffer, read);
    }
    ::pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
    output.pop_back();
  }
  return output;
}

bool wait_for_socket(const std::filesystem::path& socket, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  struct stat status {};
  while (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

}  // namespace

bool running_on_wayland() {
  const char* server = std::getenv(kDisplayServerVariable);
  return server != nullptr && std::string(server) == "wayland";
}

bool WaylandCompositor::installed() {
  return std::system("command -v weston >/dev/null 2>&1") == 0;
}

WaylandCompositor::WaylandCompositor() {
  char pattern[] = "/tmp/korvel-wayland-XXXXXX";  // mkdtemp makes it private (0700)
  if (::mkdtemp(pattern) == nullptr) {
    return;
  }
  runtime_dir_ = pattern;
  // Pixman draws without a GPU; no idle time, so the screen never fades during a long test; no
  // configuration file of the machine's. Compositing in software competes with the program for
  // the processor, which a desktop's compositor (on its GPU) does not: it runs at a lower
  // priority, so that the program's page is not starved of the time its close path relies on.
  process_ = spawn_process({"nice", "-n", "10", "weston", "--backend=x11-backend.so",
                            "--use-pixman", "--width=" + std::to_string(kWaylandOutputWidth),
                            "--height=" + std::to_string(kWaylandOutputHeight),
                            "--socket=" + std::string(kSocketName), "--idle-time=0", "--no-config"},
                           -1, {"XDG_RUNTIME_DIR=" + runtime_dir_.string()});
  const std::filesystem::path socket = runtime_dir_ / kSocketName;
  if (process_ <= 0 || !wait_for_socket(socket, 20s)) {
    return;
  }
  // The desktop shell's panel and background come up as clients of their own just after the
  // socket; a window mapped before them would be covered.
  std::this_thread::sleep_for(1s);
  // GTK insists on a runtime folder, and the web view's sandbox lets the socket in by its name
  // there; the folder holds no session bus, so nothing else is found in it.
  saved_runtime_dir_ = std::getenv("XDG_RUNTIME_DIR")
                           ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                           : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", kSocketName, 1);
  ::setenv("GDK_BACKEND", "wayland", 1);
  const char* display = std::getenv("DISPLAY");
  description_ = command_output("weston --version") + ", X11 back end on " +
                 (display ? display : "?") + ", " + std::to_string(kWaylandOutputWidth) + "x" +
                 std::to_string(kWaylandOutputHeight);
  ok_ = true;
}

WaylandCompositor::~WaylandCompositor() {
  if (ok_) {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("GDK_BACKEND");
    if (saved_runtime_dir_) {
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  stop_process(process_);
  if (!runtime_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir_, ignored);
  }
}

OtherWaylandWindow::OtherWaylandWindow() : process_(spawn_process({"weston-flower"})) {
  // Mapped and focused within a moment on an idle machine; a generous pause for a busy one.
  std::this_thread::sleep_for(1500ms);
}

OtherWaylandWindow::~OtherWaylandWindow() {
  close();
}

void OtherWaylandWindow::close() {
  stop_process(process_);
  process_ = -1;
}

}  // namespace korvel::testing
