/* Makes one step of starting the supervised copy fail, for the test of the program that then
 * runs unsupervised. Preloaded into the program (LD_PRELOAD).
 *
 * KORVEL_FAIL_COPY_STEP: "fork" (the first fork() fails with EAGAIN), "setpgid" (setpgid(0, 0)
 * fails with EPERM) or "exec" (running the program's own file fails with EACCES), in the program
 * only. Other calls go through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "next_symbol.h"

/* Read once at load time: the wrapped calls run in a forked child where getenv() is not safe. */
static const char* g_step = "";
static char g_program[4096];

__attribute__((constructor)) static void read_the_step(void) {
  const ssize_t length = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
  g_program[length > 0 ? length : 0] = '\0';
  /* The helpers (the sandbox forks too) inherit the preload and are left alone. */
  const char* name = strrchr(g_program, '/');
  const char* step = getenv("KORVEL_FAIL_COPY_STEP");
  g_step = step != NULL && name != NULL && strcmp(name, "/korvel") == 0 ? step : "";
}

pid_t fork(void) {
  static int forked = 0;
  if (strcmp(g_step, "fork") == 0 && !forked++) {
    errno = EAGAIN;
    return -1;
  }
  REAL(fork, real);
  return real();
}

int setpgid(pid_t pid, pid_t group) {
  if (strcmp(g_step, "setpgid") == 0 && pid == 0 && group == 0) {
    errno = EPERM;
    return -1;
  }
  REAL(setpgid, real);
  return real(pid, group);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  if (strcmp(g_step, "exec") == 0 &&
      (strcmp(path, g_program) == 0 || strcmp(path, "/proc/self/exe") == 0)) {
    errno = EACCES;
    return -1;
  }
  REAL(execve, real);
  return real(path, argv, envp);
}
