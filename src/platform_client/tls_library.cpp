#include "platform_client/tls_library.h"

#include <openssl/ssl.h>

namespace korvel {

void init_tls_library_without_exit_handler() {
  // The library decides once, at its first set-up, whether to register the handler; later calls
  // with other options (libcurl's) do not change that.
  static const int done = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  (void)done;
}

}  // namespace korvel
