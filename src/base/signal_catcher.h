#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <span>

namespace korvel {

// Takes a few signals away from their default action for the whole process, from the moment
// catch_signals() returns to the moment the process leaves.
//
// One way in: a process-wide handler, installed once and never removed. Whichever thread the
// kernel picks (the program's own or one a library started before main()), the handler only
// notes that a signal came, writes the signal's number to a pipe for the main loop and wakes
// the one thread that may wait in wait_for_caught_signal() (all it may do in a handler).
// Nothing is blocked: the signals are unblocked for the calling thread even when the process
// inherited them blocked, so every thread and helper process started later (the web engine's
// included) has them unblocked too, and a helper process, whose handlers go back to their
// defaults when it runs its program, can be ended by them as any program can.
//
// A signal that the process inherited as ignored (a start under `nohup`, a parent that ignored
// SIGTERM) is caught all the same: a handler, unlike an ignore, does not pass on to the helpers,
// so they start with its default action, and the program must not outlive the page's process
// on a signal that ends that process.
//
// REQUIRES: called on the main thread, first thing in main() after the standard streams are
// open. Later calls change nothing.
void catch_signals(std::span<const int> signal_numbers);

// The signals caught; empty before catch_signals().
sigset_t caught_signals();

// The read end of the handler's pipe: one byte, the signal's number, for each signal caught by
// the handler. Non-blocking, above the standard streams' descriptors whatever was open at the
// start; open until the process leaves. -1 before catch_signals().
int caught_signal_pipe();

// Whether one of the caught signals has come since catch_signals(). Reads nothing from the pipe.
bool caught_signal_arrived();

// Waits for a caught signal that no earlier call has returned for, up to `limit` (for ever
// without one). True when one came. Apart from the pipe: both see every signal.
// REQUIRES: catch_signals() done; one waiting thread at a time.
bool wait_for_caught_signal(std::optional<std::chrono::milliseconds> limit);

}  // namespace korvel
