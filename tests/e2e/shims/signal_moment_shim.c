/* Sends close signals to the program at one chosen moment of its life, for the signal-moment
 * test. Preloaded into the program (LD_PRELOAD), it wraps one library call that the program makes
 * at that moment, sends the signals to the whole process from inside it and gives them a moment
 * to arrive before going on. Only the program itself is affected: the web view's helper processes
 * inherit the preload but are left alone.
 *
 * KORVEL_SIGNAL_MOMENT: which call (see kMoments below).
 * KORVEL_SIGNAL_NUMBERS: the signals, comma-separated numbers.
 * Each firing prints "signal moment <name>: sending <numbers>" on standard error, then sends.
 * KORVEL_STUCK_CLOSE: see gtk_widget_destroy below. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include "next_symbol.h"

static int is_the_program(void) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return 0;
  }
  path[length] = '\0';
  const char* name = strrchr(path, '/');
  return name != NULL && strcmp(name, "/korvel") == 0;
}

/* Fires once, at the first call of the wrapped function that belongs to `moment`. */
static void fire_at(const char* moment) {
  static int fired = 0;
  const char* chosen = getenv("KORVEL_SIGNAL_MOMENT");
  const char* numbers = getenv("KORVEL_SIGNAL_NUMBERS");
  if (fired || chosen == NULL || numbers == NULL || strcmp(chosen, moment) != 0 ||
      !is_the_program()) {
    return;
  }
  fired = 1;
  char list[128];
  snprintf(list, sizeof list, "%s", numbers);
  /* Said first: a second close signal may end the program as soon as it is sent. */
  fprintf(stderr, "signal moment %s: sending %s\n", moment, numbers);
  fflush(stderr);
  for (char *save = NULL, *number = strtok_r(list, ",", &save); number != NULL;
       number = strtok_r(NULL, ",", &save)) {
    kill(getpid(), atoi(number));
  }
  /* A signal sent to the process reaches another thread, or waits, a little after kill(). */
  usleep(200 * 1000);
}

/* Start-up: the shell's first step, before there is any window. */
int gtk_init_check(int* argc, char*** argv) {
  fire_at("start-up");
  REAL(gtk_init_check, real);
  return real(argc, argv);
}

/* The main window and its web view exist; the setup step has not run. */
void webkit_web_view_load_uri(void* view, const char* uri) {
  fire_at("window-built");
  REAL(webkit_web_view_load_uri, real);
  real(view, uri);
}

/* The setup step obtains the device information. */
int sd_id128_get_machine_app_specific(sd_id128_t app_id, sd_id128_t* ret) {
  fire_at("setup");
  REAL(sd_id128_get_machine_app_specific, real);
  return real(app_id, ret);
}

/* The event loop has ended: the window has gone. */
int g_application_run(void* application, int argc, char** argv) {
  REAL(g_application_run, real);
  const int status = real(application, argc, argv);
  fire_at("loop-ended");
  return status;
}

void gtk_main(void) {
  REAL(gtk_main, real);
  real();
  fire_at("loop-ended");
}

/* main()'s last line. */
void _Exit(int status) {
  fire_at("last-line");
  REAL(_Exit, real);
  real(status);
  for (;;) {
  }
}

/* KORVEL_STUCK_CLOSE set: the close path hangs on the main thread where the shown main window
 * would go, as a main loop stuck for good would. Prints "stuck close" on standard error when it
 * starts. Hidden windows that the toolkit makes and drops on the way are left alone. */
void gtk_widget_destroy(void* widget) {
  static int (*is_toplevel)(void*) = NULL;
  static int (*is_visible)(void*) = NULL;
  if (is_toplevel == NULL || is_visible == NULL) {
    void* symbol = dlsym(RTLD_DEFAULT, "gtk_widget_is_toplevel");
    memcpy(&is_toplevel, &symbol, sizeof is_toplevel);
    symbol = dlsym(RTLD_DEFAULT, "gtk_widget_get_visible");
    memcpy(&is_visible, &symbol, sizeof is_visible);
  }
  if (getenv("KORVEL_STUCK_CLOSE") != NULL && is_the_program() && is_toplevel != NULL &&
      is_visible != NULL && is_toplevel(widget) && is_visible(widget)) {
    fprintf(stderr, "stuck close\n");
    fflush(stderr);
    for (;;) {
      pause();
    }
  }
  REAL(gtk_widget_destroy, real);
  real(widget);
}
