#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "config/identity.h"
#include "config/settings.h"
#include "page/embedded_assets.h"
#include "shell/close_signals.h"

namespace {

// A closed standard stream would let a later open() take its number and receive our output.
void reopen_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
}

}  // namespace

int main() {
  // First of all: the web engine has started a thread before main() that blocks no signal, so a
  // close signal from now on must find the program's handler rather than its default action.
  korvel::catch_close_signals();
  // Writing to a closed connection must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  reopen_closed_standard_streams();

  korvel::ApplicationSettings settings;
  settings.base_url = korvel::settings::kPlatformBaseUrl;
  settings.assets = &korvel::embedded_asset_table();
  settings.application_id = korvel::identity::kIdentifier;
  const int status = korvel::run_application(std::move(settings));
  // The background threads are not waited for: a sync or heartbeat may still be inside the HTTP
  // and TLS libraries. A normal exit would tear those libraries down under them (their exit
  // handlers free the locks the threads hold), so the process leaves without running exit
  // handlers once its output is out. Everything it stores is on disk by now.
  std::fflush(nullptr);
  std::_Exit(status);
}
