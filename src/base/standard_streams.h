#pragma once

namespace korvel {

// Makes sure descriptors 0, 1 and 2 are open: each one found closed is opened on /dev/null
// (standard input for reading, the others for writing). A launcher or service manager may start
// the program with them closed.
// REQUIRES: called before the process opens any other descriptor.
void open_standard_streams();

}  // namespace korvel
