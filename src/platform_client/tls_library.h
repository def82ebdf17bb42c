#pragma once

namespace korvel {

// Sets up the TLS library that libcurl uses, without the exit handler it would otherwise
// register. A sync, a heartbeat or a command worker may still be inside the library when a
// program ends; the handler would then free its per-thread state and locks while such a thread
// frees or takes them too (a double free at the end of test programs). What the library holds
// goes with the process. Thread-safe; the first call does the work.
// REQUIRES: called before libcurl's global set-up, which would otherwise register the handler.
void init_tls_library_without_exit_handler();

}  // namespace korvel
