#pragma once

#include <functional>

namespace korvel::gtk {

// Runs `work` on GLib's worker threads, so that slow work never stalls the main loop; `work`
// hands its outcome back with run_on_main_thread().
void run_on_worker_thread(std::function<void()> work);

}  // namespace korvel::gtk
