// GLib's log as the program installs it: every library's message goes out as GLib's default
// writer would write it, with the user information of each address masked.
#include "platform/glib/masking_log_writer.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/child_process.h"

namespace korvel::glib {
namespace {

using korvel::testing::in_a_child_process;

// What `log` writes to standard error, with the program's writer installed.
std::string standard_error_of(void (*log)()) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return "no pipe";
  }
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  log();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string written;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    written.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(ends[0]);
  return written;
}

TEST(MaskingLogWriterTest, MessagesGoOutAsBeforeWithTheirAddressesMasked) {
  static const struct {
    const char* name;
    void (*log)();
    const char* expected;   // must be in the output ("" for none at all)
    const char* forbidden;  // must not be
  } cases[] = {
      {"a library's warning quoting a proxy",
       [] { g_warning("Invalid proxy URI 'http://al ice:p@ss@127.0.0.1:8080': bad port"); },
       "WARNING **", "p@ss"},
      {"the masked address keeps its host",
       [] { g_warning("Invalid proxy URI 'http://al ice:p@ss@127.0.0.1:8080': bad port"); },
       "Invalid proxy URI 'http://***@127.0.0.1:8080': bad port", "al ice"},
      {"a message", [] { g_message("proxy socks5://u:secret@[::1]:1080 chosen"); },
       "proxy socks5://***@[::1]:1080 chosen", "secret"},
      {"a structured message with a length",
       [] {
         const GLogField fields[] = {
             {"GLIB_DOMAIN", "Korvel-test", -1},
             {"MESSAGE", "via http://u:secret@h:1 and more", 23},
         };
         g_log_structured_array(G_LOG_LEVEL_MESSAGE, fields, G_N_ELEMENTS(fields));
       },
       "via http://***@h:1\n", "secret"},
      {"a message without an address", [] { g_message("nothing to hide: me@example.org"); },
       "nothing to hide: me@example.org", "***"},
      // GLib's own filtering stays: debug messages only when asked for.
      {"debug output filtered as by default", [] { g_debug("debug http://u:secret@h"); }, "",
       "debug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                ::unsetenv("G_MESSAGES_DEBUG");
                mask_addresses_in_glib_log();
                mask_addresses_in_glib_log();  // a second call changes nothing
                const std::string written = standard_error_of(c.log);
                std::string problems;
                if (std::string(c.expected).empty()
                        ? !written.empty()
                        : written.find(c.expected) == std::string::npos) {
                  problems += "expected \"" + std::string(c.expected) + "\"; ";
                }
                if (written.find(c.forbidden) != std::string::npos) {
                  problems += "found \"" + std::string(c.forbidden) + "\"; ";
                }
                return problems.empty() ? problems : problems + "wrote: " + written;
              }),
              "");
  }
}

}  // namespace
}  // namespace korvel::glib
