/*
 * Wraps a function in a GTask to run it on GLib's thread pool, with no completion callback.
 */
#include "platform/gtk/worker_thread.h"

#include <gio/gio.h>

namespace korvel::gtk {

void run_on_worker_thread(std::function<void()> work) {
  using Work = std::function<void()>;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Work(std::move(work)),
                       [](gpointer data) { delete static_cast<Work*>(data); });
  g_task_run_in_thread(
      task, [](GTask*, gpointer, gpointer data, GCancellable*) { (*static_cast<Work*>(data))(); });
  // The running task holds its own reference, so `work` lives until it has finished.
  g_object_unref(task);
}

}  // namespace korvel::gtk
