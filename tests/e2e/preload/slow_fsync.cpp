// Preloaded into the program by tests that need a slow disk (a busy one, an SD card, a network
// home folder): every fsync and fdatasync of a file or folder in a data folder of the program's
// ("/.local/share/korvel") first sleeps for SLOW_FSYNC_MILLISECONDS (700 when unset). Other
// files, those of the web engine among them, keep their speed.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr char kDataFolderMark[] = "/.local/share/korvel";

bool in_data_folder(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof(path) - 1);
  if (length <= 0) {
    return false;
  }
  path[length] = '\0';
  return std::strstr(path, kDataFolderMark) != nullptr;
}

void slow_down(int fd) {
  if (!in_data_folder(fd)) {
    return;
  }
  const char* setting = std::getenv("SLOW_FSYNC_MILLISECONDS");
  const long milliseconds = setting != nullptr ? std::atol(setting) : 700;
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  slow_down(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  slow_down(fd);
  return real(fd);
}
