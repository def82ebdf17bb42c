#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <memory>

#include "shell/shell.h"

namespace korvel {

// The main loop's watch for process signals. `on_signal` runs as an ordinary job of the main
// loop, never inside a signal handler, once for each time the signal comes. The watch never
// gives a signal its default action back, not even when it goes: a signal after that is absorbed.
// REQUIRES: the close signals caught (catch_close_signals()) before the watch exists.
class SignalWatch {
 public:
  virtual ~SignalWatch() = default;
  virtual void watch(int signal_number, std::function<void()> on_signal) = 0;
};

// How the session (log-out, shut-down), a terminal closing and Ctrl+C end a program.
inline constexpr std::array<int, 3> kCloseSignals{SIGTERM, SIGHUP, SIGINT};

// From here to the process's last instruction no close signal ends the program by its default
// action: each is caught, and blocked in the calling thread and so in every thread and helper
// process started from it afterwards. A session's log-out and a terminal's Ctrl+C signal the whole
// process group, and the web view's helper processes must outlive the page's final save rather
// than die with the signal. A close signal inherited as ignored (nohup) stays ignored.
// REQUIRES: the first thing main() does. Later calls change nothing.
void catch_close_signals();

// Whether a close signal came before the window could hear of it.
bool close_signal_arrived();

// Turns each close signal into a close request of `window`, so that it ends the program as the
// window manager's close does: the page hears of it and saves its open session before the window
// goes. Signals during the close or after the window has gone change nothing.
void close_on_signals(SignalWatch& loop, std::weak_ptr<ShellWindow> window);

}  // namespace korvel
