#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "base/group_supervisor.h"
#include "base/standard_streams.h"
#include "config/command_line.h"
#include "config/identity.h"
#include "config/settings.h"
#include "config/xdg_environment.h"
#include "page/embedded_assets.h"
#include "platform/glib/masking_log_writer.h"
#include "platform/gtk/web_helper_allocator.h"
#include "platform_client/proxy_variables.h"
#include "shell/close_signals.h"

int main(int argc, char** argv) {
  // --help and --version answer before anything starts: no display or session is needed.
  if (const auto status = korvel::answer_command_line(argc, argv)) {
    return *status;
  }
  // Before any library or helper reads them: a relative XDG folder would be taken below the
  // current folder.
  korvel::drop_relative_xdg_paths();
  // Before any descriptor is opened: a stream closed by whoever started the program would
  // otherwise be the number that the next pipe or file takes, and what the program prints would
  // land there.
  korvel::open_standard_streams();
  // Before anything else: from here on this is the program in a process group of its own, and a
  // close signal sent to the caller's group comes to it through its supervisor only, never to
  // the web engine's helpers directly.
  if (const korvel::Status supervised = korvel::run_under_supervisor(argv, korvel::kCloseSignals);
      !supervised) {
    std::fprintf(stderr, "korvel: running without a supervisor (%s)\n", supervised.error().c_str());
  }
  // Before any library reads the environment: a strict reader of a proxy variable quotes an
  // address it cannot parse, password included, and the web engine's helpers inherit it.
  korvel::well_form_proxy_variables();
  // For the same reason, before any helper starts: drawn in software, the web process would
  // otherwise keep transient buffers of several MiB resident long after they are freed.
  korvel::fix_web_helpers_mmap_threshold();
  // The web engine has started a thread before main(). Under the supervisor it blocks the close
  // signals, as the supervisor passed them in, and so does this thread until the handler is
  // installed: one passed on during the start waits for it. Unsupervised that thread blocks none,
  // so a close signal from now on must find the program's handler rather than its default action.
  korvel::catch_close_signals();
  // Writing to a closed connection must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Before anything logs: libraries quote proxy addresses, credentials included, in warnings.
  korvel::glib::mask_addresses_in_glib_log();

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
