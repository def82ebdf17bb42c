#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <memory>

#include "shell/shell.h"

namespace korvel {

// The main loop's watch for process signals. `on_signal` runs as an ordinary job of the main
// loop, never inside a signal handler, and the watch stays for the rest of the run, so a repeated
// signal is seen again instead of ending the process.
// REQUIRES: the watched signals are blocked in every thread (block_close_signals()).
class SignalWatch {
 public:
  virtual ~SignalWatch() = default;
  virtual void watch(int signal_number, std::function<void()> on_signal) = 0;
};

// How the session (log-out, shut-down), a terminal closing and Ctrl+C end a program.
inline constexpr std::array<int, 3> kCloseSignals{SIGTERM, SIGHUP, SIGINT};

// Blocks the close signals in the calling thread, and so in every thread and helper process
// started from it afterwards. Called first thing, before any thread exists: a session's log-out
// and a terminal's Ctrl+C signal the whole process group, and the web view's helper processes
// must outlive the page's final save rather than die with the signal; the program itself takes
// the signals from its main loop's watch.
void block_close_signals();

// Turns each close signal into a close request of `window`, so that it ends the program as the
// window manager's close does: the page hears of it and saves its open session before the window
// goes. A signal after the window has gone changes nothing.
void close_on_signals(SignalWatch& loop, std::weak_ptr<ShellWindow> window);

}  // namespace korvel
