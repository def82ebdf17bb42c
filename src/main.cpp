#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "base/fatal_end.h"
#include "base/inherited_descriptors.h"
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
  // Before any helper starts: what the parent left open is no business of the web engine's
  // helpers (the sandboxed page's process included), nor of the program's limit of open files.
  korvel::close_inherited_descriptors();
  // The web engine has started a thread before main(), which blocks what the parent blocked:
  // from here on a close signal finds the program's handler, whichever thread the kernel picks,
  // and the helpers, which do not inherit a handler, start with the default action.
  korvel::catch_close_signals();
  // Writing to a closed connection must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A crash or an allocation that fails ends the program with one line rather than none.
  korvel::say_how_a_fatal_end_came();
  // Before any library reads the environment: a strict reader of a proxy variable quotes an
  // address it cannot parse, password included, and the web engine's helpers inherit it.
  korvel::well_form_proxy_variables();
  // For the same reason, before any helper starts: drawn in software, the web process would
  // otherwise keep transient buffers of several MiB resident long after they are freed.
  korvel::fix_web_helpers_mmap_threshold();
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
