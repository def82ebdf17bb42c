// The product binary's size as a release package would ship it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "sections/section.h"
#include "statistics.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

// Strips a copy, as a release package would ship it; the build keeps its debug information.
Result<std::uintmax_t> stripped_size(const std::string& binary) {
  std::string copy = (std::filesystem::temp_directory_path() / "korvel-stripped-XXXXXX").string();
  const int fd = ::mkstemp(copy.data());
  if (fd < 0) {
    return failure("cannot create a temporary file");
  }
  ::close(fd);
  const pid_t strip = testing::spawn_process({"strip", "-o", copy, binary});
  int status = 0;
  const bool stripped = strip > 0 && ::waitpid(strip, &status, 0) == strip && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(copy, error);
  std::filesystem::remove(copy, error);
  if (!stripped) {
    return failure("strip failed on " + binary);
  }
  return size;
}

void print_size(std::uintmax_t size) {
  std::printf("\nBinary size: stripped copy of %s\n  %ju bytes = %.2f MB (target < 2 MB, %s)\n",
              KORVEL_BINARY, size, static_cast<double>(size) / 1e6, verdict(size < 2'000'000));
}

}  // namespace

Section size_section() {
  return {.name = "size", .title = "Binary size", .run = [](const BenchContext&) {
            return printed(stripped_size(KORVEL_BINARY), print_size);
          }};
}

}  // namespace korvel::bench
