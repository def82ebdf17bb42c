#pragma once

namespace korvel {

// Closes every descriptor above the standard streams that the process inherited: the ones
// without close-on-exec when main() begins (anything the process itself opened before main(),
// the libraries' own, is opened close-on-exec). A parent that leaks its descriptors would
// otherwise hand them on to every helper the web engine starts, the sandboxed page's process
// included, and use up the program's own limit of open files.
// REQUIRES: called in main() before anything opens a descriptor without close-on-exec, and
// before any helper process starts.
void close_inherited_descriptors();

}  // namespace korvel
