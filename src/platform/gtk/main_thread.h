#pragma once

#include <functional>
#include <memory>

#include "shell/main_thread_jobs.h"

namespace korvel::gtk {

// Queues `job` to run on the GLib main loop from any thread. Jobs queued after the loop has
// ended do not run; shutdown_main_thread_jobs() marks that point.
void run_on_main_thread(std::function<void()> job);

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool is_main_thread();

// Called once the main loop has returned: later jobs are not run, since they would touch
// destroyed widgets; they are kept for release_kept_main_thread_jobs().
void shutdown_main_thread_jobs();
// On the main thread: lets go of the jobs queued since the loop ended.
void release_kept_main_thread_jobs();

// The main thread and GLib's worker threads, for the core's rules.
std::shared_ptr<ShellThreads> gtk_shell_threads();

}  // namespace korvel::gtk
