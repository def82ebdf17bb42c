#pragma once

#include <sys/types.h>

#include <span>

#include "base/result.h"

namespace korvel {

// Set by the supervisor in the environment of the copy it starts: the supervisor's process id.
// The copy takes it out of its environment at once, so that no process it starts inherits it.
inline constexpr char kSupervisorVariable[] = "KORVEL_SUPERVISOR";

// Whether `marker` (the variable's value; null when unset) names `parent`, the process that
// started this one: only then is this process the supervised copy. Any other value is ignored.
bool marker_names_parent(const char* marker, pid_t parent);

// Puts the program in a process group of its own, under a small supervisor that stays in the
// caller's group. A close signal sent to that group (Ctrl+C or a hang-up in a terminal, a session
// manager signalling the group) then reaches the supervisor alone, which passes it on to the
// program; the program closes by its own path while its helper processes, in the program's
// group, are left to it. Without this, the signal would end the page's process before its closing
// save.
//
// The supervisor forks and runs the same executable again (the web engine has started a thread
// before main(), so the forked copy must not go on without exec), marked as supervised, with:
// - its own process group;
// - SIGTERM as soon as the supervisor goes, SIGKILL included, so that it closes as for a close
//   signal (no supervisor is left to pass one on);
// - SIGTTOU ignored: in a background group, a write to a terminal set to `stty tostop` would
//   stop the program; the write goes through instead;
// - the close signals blocked until the program catches them, so that one passed on while the
//   copy starts is kept for its handler rather than given its default action;
// - everything else as the caller left it: a signal inherited as ignored stays ignored.
// The supervisor then waits for the copy and ends as it did: with its exit status, or killed
// by the signal that killed it.
//
// Returns in the process that is to run the program: the supervised copy, or this process when
// no copy could be started (the failure says why; the program then runs unsupervised, as it did
// before). Never returns in the supervisor.
// `close_signals` are the signals passed on (the ones the program catches to close).
// REQUIRES: first thing in main() after the standard streams are open; `argv` as main() got it.
Status run_under_supervisor(char* const argv[], std::span<const int> close_signals);

}  // namespace korvel
