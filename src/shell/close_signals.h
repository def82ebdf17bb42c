#pragma once

#include <array>
#include <chrono>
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
// action: each is caught by the process-wide handler (catch_signals()). None is blocked, so the
// helper processes started later (the web view's page and network processes) keep the default
// action and end when a close signal is sent to them. A close signal inherited as ignored
// (nohup) is caught too: the helpers would not inherit the ignore, and a signal to every process
// would end the page's process under a program that goes on without it.
// REQUIRES: the first thing main() does once the standard streams are open. Later calls change
// nothing.
void catch_close_signals();

// Whether a close signal came before the window could hear of it.
bool close_signal_arrived();

// Turns each close signal into a close request of `window`, so that it ends the program as the
// window manager's close does: the page hears of it and saves its open session before the window
// goes. Signals during the close or after the window has gone change nothing.
void close_on_signals(SignalWatch& loop, std::weak_ptr<ShellWindow> window);

// Why a close was cut short.
enum class CloseCutShort {
  kSecondSignal,  // a further close signal came while the program was closing
  kTooLong,       // the close was still running kCloseBound after the first close signal
};

// Why the program holds off the end of the desktop session, as the session manager may show it.
inline constexpr char kSessionEndInhibitReason[] = "Korvel is saving the study time";

// How long a close that a signal started may take before the process is ended regardless.
inline constexpr std::chrono::milliseconds kCloseBound{10000};

// Makes sure a close signal always ends the program, even when its close path hangs (the main
// loop stuck): from the first close signal on, a thread of its own (it needs no main loop)
// calls `end_now` at the second close signal or once `bound` has passed, whichever comes first.
// A second signal within `grace` of the first takes effect at the end of that grace: the close
// gives the page that long to hand over its last save, and the record writes received are all
// that `end_now` waits for. `end_now` is meant to end the process; if it returns, nothing more
// is watched.
// REQUIRES: the close signals caught; called once.
void cut_the_close_short(std::function<void(CloseCutShort)> end_now,
                         std::chrono::milliseconds grace,
                         std::chrono::milliseconds bound = kCloseBound);

}  // namespace korvel
