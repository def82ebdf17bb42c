#include "base/fatal_end.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "base/fault.h"

namespace korvel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderASanitizer = true;  // it reports memory faults and allocations itself
#else
constexpr bool kUnderASanitizer = false;
#endif

// How the child ends: its standard error and its wait status.
struct End {
  std::string said;
  int status = 0;
};

End run_in_a_child(const std::function<void()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    body();
    ::_exit(0);
  }
  ::close(ends[1]);
  End end;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    end.said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  ::waitpid(child, &end.status, 0);
  return end;
}

void no_limit() {}

void limit_the_address_space() {
  const rlimit limit{std::size_t{64} << 30, std::size_t{64} << 30};
  ::setrlimit(RLIMIT_AS, &limit);
}

const struct {
  const char* name;
  std::function<void()> before;  // as the process stands when the line is set up
  std::function<void()> end;
  const char* said;
  int signal_number;
  bool under_a_sanitizer;
} kEnds[] = {
    {"an abort", no_limit, [] { std::abort(); }, "korvel: ended by SIGABRT\n", SIGABRT, true},
    {"a fault's own line, then its abort", no_limit, [] { fault("a broken invariant"); },
     "korvel: fatal: a broken invariant\n", SIGABRT, true},
    {"a crash", no_limit, [] { std::raise(SIGSEGV); }, "korvel: ended by SIGSEGV\n", SIGSEGV,
     false},
    {"an allocation that fails", no_limit,
     [] {
       volatile std::size_t huge = SIZE_MAX / 2;
       void* volatile kept = ::operator new(huge);
       (void)kept;
     },
     "korvel: out of memory; the program ends.\n", SIGABRT, false},
    {"an abort under a limit of the address space", limit_the_address_space, [] { std::abort(); },
     "korvel: ended by SIGABRT; the address space is limited to 65536 MiB (ulimit -v)\n", SIGABRT,
     false},
};

TEST(FatalEndTest, OneLineThenTheSameEnd) {
  for (const auto& row : kEnds) {
    if (kUnderASanitizer && !row.under_a_sanitizer) {
      continue;
    }
    SCOPED_TRACE(row.name);
    const End end = run_in_a_child([&] {
      row.before();
      say_how_a_fatal_end_came();
      row.end();
    });
    EXPECT_EQ(end.said, row.said);
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == row.signal_number)
        << "wait status " << end.status;
  }
}

}  // namespace
}  // namespace korvel
