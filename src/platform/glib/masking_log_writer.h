#pragma once

#include <glib.h>

namespace korvel::glib {

// Routes GLib's structured log, and with it the messages of every library that logs through
// GLib (GIO's modules, GTK, the web engine's process here), through a writer that masks the user
// information of the addresses in each message (mask_uri_userinfo()) and then writes it as
// GLib's default writer would: same destination, format, colours and debug filtering. A proxy
// module that warns about a proxy address it cannot parse then names no user or password.
//
// REQUIRES: called on the main thread before anything logs; GLib takes one writer per process,
// so later calls change nothing.
void mask_addresses_in_glib_log();

// The writer itself, for a test that calls it with the fields of a message.
GLogWriterOutput masking_log_writer(GLogLevelFlags level, const GLogField* fields, gsize count,
                                    gpointer unused);

}  // namespace korvel::glib
