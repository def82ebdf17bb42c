#pragma once

namespace korvel {

// The C library's allocator maps a block above a threshold on its own and unmaps it when it is
// freed. By default the threshold follows the blocks freed: once a mapped block of some size is
// freed, blocks up to that size come from the heap instead. Drawn in software, the web process
// allocates buffers of a few MiB for a moment (the panel opening); with the threshold raised
// they land on the heap, and the heap gives its top back only when nothing above them is still
// held: in a scripted session some 17 MiB stayed resident after the panel had closed, until its
// next opening a minute later. A fixed threshold keeps such buffers mapped on their own, so they
// go back to the system the moment they are freed.
//
// Gives the web engine's helper processes, which inherit the environment, the allocator's own
// starting threshold, fixed. A threshold the user's environment already sets (by the
// allocator's variable or among GLIBC_TUNABLES) is left as chosen. This process's own allocator
// is not affected: the C library reads the variable at start.
// REQUIRES: called first thing in main(), before any helper process is started and while no
// other thread reads the environment.
void fix_web_helpers_mmap_threshold();

}  // namespace korvel
