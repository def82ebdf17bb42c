#pragma once

namespace korvel {

// From here on, a process that ends by a crash, an abort or an allocation that failed says so in
// one line on standard error before it goes, instead of vanishing with only its wait status:
// "korvel: ended by SIGSEGV" (with the limit of the address space where one is set), or
// kOutOfMemoryLine when an allocation of the program's own failed. It then ends as it would have
// (the same signal, its default action), so its parent and any core dump see the same end.
// REQUIRES: called on the main thread early in main(). Later calls change nothing.
void say_how_a_fatal_end_came();

// The line for an allocation that failed.
inline constexpr char kOutOfMemoryLine[] = "korvel: out of memory; the program ends.";

// Notes that the program has already said why it ends (a fault's own diagnostic), so the abort
// that follows prints nothing more.
void fatal_end_already_said();

}  // namespace korvel
