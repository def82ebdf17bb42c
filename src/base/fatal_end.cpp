#include "base/fatal_end.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace korvel {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};

// The signals that end a process for a fault of its own. A sanitizer reports the memory faults
// itself, with more than a line can say; it keeps them.
constexpr FatalSignal kFatalSignals[] = {
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
#endif
};

std::atomic<bool> g_said{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atoms");

// Said after the signal when the address space is limited (`ulimit -v`): the web engine reserves
// large ranges as it starts, and an abort then most often means that the limit was too low.
// Written before the handler is installed.
char g_limit_note[96] = "";

// A stack of its own, so that a stack overflow can still be reported.
alignas(16) char g_handler_stack[64 * 1024];

void write_line(const char* text) {
  (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// Async-signal-safe: one line, once, then the signal's default action.
void on_fatal_signal(int signal_number) {
  if (!g_said.exchange(true)) {
    for (const FatalSignal& fatal : kFatalSignals) {
      if (fatal.number == signal_number) {
        write_line("korvel: ended by ");
        write_line(fatal.name);
        write_line(g_limit_note);
        write_line("\n");
      }
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_allocation_failure() {
  if (!g_said.exchange(true)) {
    write_line(kOutOfMemoryLine);
    write_line("\n");
  }
  std::abort();
}

void note_the_address_space_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  const std::string note = "; the address space is limited to " +
                           std::to_string(limit.rlim_cur / (1024 * 1024)) + " MiB (ulimit -v)";
  std::strncpy(g_limit_note, note.c_str(), sizeof g_limit_note - 1);
}

void install() {
  note_the_address_space_limit();
  stack_t stack{};
  stack.ss_sp = g_handler_stack;
  stack.ss_size = sizeof g_handler_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // The handler gives the signal its default action back and raises it again at once.
  action.sa_flags = SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
  for (const FatalSignal& fatal : kFatalSignals) {
    ::sigaction(fatal.number, &action, nullptr);
  }
  std::set_new_handler(on_allocation_failure);
}

}  // namespace

void say_how_a_fatal_end_came() {
  static std::once_flag once;
  std::call_once(once, install);
}

void fatal_end_already_said() {
  g_said.store(true);
}

}  // namespace korvel
