#pragma once

#include <functional>

namespace korvel::gtk {

// Queues `job` to run on the main loop from any thread. Jobs queued after the loop has ended
// are dropped; shutdown_main_thread_jobs() marks that point.
void run_on_main_thread(std::function<void()> job);

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool is_main_thread();

// Called once the main loop has returned: later jobs are dropped instead of leaking work that
// would touch destroyed widgets.
void shutdown_main_thread_jobs();

}  // namespace korvel::gtk
