/*
 * Runs the built program as a child process with a pipe for its output, and judges it by the lines
 * it prints, its exit status and what it leaves in the data folder. One test lets it start and
 * compares the reported device with the id kept on disk; the other takes the display away and
 * expects an error. Both close their own copy of the pipe's write end after the start, since the
 * reader could not see end of file while that copy stayed open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

// Reads from `fd` until a whole line starting with `prefix` has arrived or `limit` has passed.
std::string read_line_starting_with(int fd, const std::string& prefix,
                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  while (std::chrono::steady_clock::now() < deadline) {
    // Searches from the beginning after each read, so a line that arrives in two pieces is found
    // once its newline is there.
    for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos;
         start = end + 1) {
      if (received.compare(start, prefix.size(), prefix) == 0) {
        return received.substr(start, end - start);
      }
    }
    pollfd ready{fd, POLLIN, 0};
    // The short wait brings the loop back to its deadline check even when the program prints
    // nothing.
    if (::poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count <= 0) {
        break;
      }
      received.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return {};
}

TEST(ProgramTest, StartsAndReportsTheDeviceItKeeps) {
  TempHome home;
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t program = spawn_process({KORVEL_BINARY}, output[1]);
  ::close(output[1]);
  ASSERT_GT(program, 0);
  const std::string line =
      read_line_starting_with(output[0], "Device Info: ", std::chrono::seconds(60));
  // Stopped before the assertions: a failing ASSERT returns from the test and would leave the
  // program running.
  stop_process(program);
  ::close(output[0]);

  ASSERT_FALSE(line.empty()) << "no \"Device Info: \" line on standard output";
  const std::string device_id = read_file(home.data_dir() / "device_id.txt");
  // The system's name is cut out of the line itself (5 is the length of `os: "`), so this compares
  // the other fields and the layout.
  EXPECT_EQ(line, "Device Info: DeviceInfo { device_id: \"" + device_id +
                      "\", device_type: \"desktop\", os: \"" +
                      line.substr(line.find("os: \"") + 5,
                                  line.find("\", app_version") - line.find("os: \"") - 5) +
                      "\", app_version: \"1.0.0\" }");
  EXPECT_EQ(device_id.size(), 36u);
}

TEST(ProgramTest, WithoutADisplayItSaysWhyAndFails) {
  TempHome home;
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t program = spawn_process({KORVEL_BINARY}, output[1], {"DISPLAY=", "WAYLAND_DISPLAY="});
  ::close(output[1]);
  ASSERT_GT(program, 0);
  const std::string line = read_line_starting_with(
      output[0], "error while running zarn application", std::chrono::seconds(30));
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_EQ(line, "error while running zarn application: cannot open display");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "device_id.txt"));
}

}  // namespace
}  // namespace korvel::testing
