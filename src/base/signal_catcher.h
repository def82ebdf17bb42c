#pragma once

#include <signal.h>

#include <span>

namespace korvel {

// Takes a few signals away from their default action for the whole process, from the moment
// catch_signals() returns to the moment the process leaves.
//
// Two ways in, because of threads that libraries start before main(): those threads block no
// signal, and the kernel hands a signal sent to the process to any thread that does not block it.
// - A process-wide handler, installed once and never removed, catches what reaches such a thread.
//   It only writes the signal's number to a pipe (all it may do in a handler) and notes that a
//   signal came.
// - The calling thread, and every thread and helper process it starts later, block the signals;
//   what is sent to them waits as pending, for a signalfd over caught_signals() to read.
// A loop that watches both the pipe and such a signalfd sees each signal once.
//
// A signal that the process inherited as ignored (a start under `nohup`, a shell's background
// job) stays ignored and is neither caught nor blocked: whoever started the program asked for it.
//
// REQUIRES: called first thing in main(), on the main thread, before the program starts threads
// of its own. Later calls change nothing.
void catch_signals(std::span<const int> signal_numbers);

// The signals caught; empty before catch_signals().
sigset_t caught_signals();

// The read end of the handler's pipe: one byte, the signal's number, for each signal caught by
// the handler. Non-blocking; open until the process leaves. -1 before catch_signals().
int caught_signal_pipe();

// Whether one of the caught signals has come since catch_signals(), through the handler or as a
// signal still pending for the calling thread or the process. Reads nothing from the pipe.
bool caught_signal_arrived();

}  // namespace korvel
