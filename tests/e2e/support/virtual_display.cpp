#include "support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvel::testing {

// Returns the child's pid, or -1 when it could not be started. `argv` must not be empty: its first
// entry is the program, looked up on PATH.
pid_t spawn_process(const std::vector<std::string>& argv, int output_fd,
                    const std::vector<std::string>& extra_environment) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // An entry without '=' counts as a name from start to end.
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited(*entry);
    const bool overridden =
        std::any_of(extra_environment.begin(), extra_environment.end(),
                    [&](const std::string& extra) { return name_of(extra) == name_of(inherited); });
    if (!overridden) {
      environment_text.push_back(inherited);
    }
  }
  environment_text.insert(environment_text.end(), extra_environment.begin(),
                          extra_environment.end());
  // Pointers are taken only once environment_text is complete, since a later insertion could move
  // the strings and leave them dangling.
  std::vector<char*> environment;
  for (std::string& entry : environment_text) {
    environment.push_back(entry.data());
  }
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without an output of its own a child writes nowhere: an inherited pipe would keep the
  // test's reader waiting for as long as the child lives.
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, arguments.data(),
                   environment.data()) != 0) {
    // A failed spawn leaves the pid unspecified, so the failure value is set again.
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop_process(pid_t pid) {
  // kill() takes 0 and negative numbers for process groups or every reachable process, so the -1
  // of a failed spawn must not get there.
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  // 50 tries 20 ms apart give the child about a second to exit before SIGKILL; waitpid also reaps
  // it, so no zombie stays.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

namespace {

// Starts Xvfb with one screen of `screen` on a free display number; sets `display` to its name
// (":N"), or leaves it empty when the server did not start.
pid_t start_xvfb(const std::string& screen, std::string& display) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return -1;
  }
  // Xvfb writes the display number it picked to the descriptor given with -displayfd.
  const pid_t server = spawn_process({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen",
                                      "0", screen, "-nolisten", "tcp", "-noreset"});
  ::close(pipe_fds[1]);
  std::string number;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  ::close(pipe_fds[0]);
  if (server > 0 && !number.empty()) {
    display = ":" + number;
  }
  return server;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    ok_ = true;
    return;
  }
  std::string name;
  server_ = start_xvfb("1920x1200x24", name);
  if (!name.empty()) {
    ::setenv("DISPLAY", name.c_str(), 1);
    ok_ = true;
  }
}

VirtualDisplay::~VirtualDisplay() {
  stop_process(server_);
}

ScreenOfItsOwn::ScreenOfItsOwn(const std::string& size) {
  std::string name;
  server_ = start_xvfb(size + "x24", name);
  if (name.empty()) {
    return;
  }
  window_manager_ = spawn_process({"openbox", "--sm-disable"}, -1, {"DISPLAY=" + name});
  // Give it a moment to take over the root window before windows are mapped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  display_ = name;
}

ScreenOfItsOwn::~ScreenOfItsOwn() {
  stop_process(window_manager_);
  stop_process(server_);
}

WindowManager::WindowManager() {
  process_ = spawn_process({"openbox", "--sm-disable"});
  // Give it a moment to take over the root window before windows are mapped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

WindowManager::~WindowManager() {
  stop_process(process_);
}

}  // namespace korvel::testing
