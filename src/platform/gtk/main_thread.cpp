#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace korvel::gtk {
namespace {

std::atomic<bool> g_loop_ended{false};
std::atomic<std::thread::id> g_main_thread{};

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  if (!g_loop_ended.load()) {
    (*job)();
  }
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void run_on_main_thread(std::function<void()> job) {
  if (g_loop_ended.load()) {
    return;
  }
  // g_idle_add_full, not g_main_context_invoke: from a worker the latter may run the job on
  // the worker itself when no thread owns the main context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                  delete_job);
}

void mark_main_thread() {
  g_main_thread.store(std::this_thread::get_id());
}

bool is_main_thread() {
  return g_main_thread.load() == std::this_thread::get_id();
}

void shutdown_main_thread_jobs() {
  g_loop_ended.store(true);
}

}  // namespace korvel::gtk
