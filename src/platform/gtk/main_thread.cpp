#include "platform/gtk/main_thread.h"

#include <glib.h>

#include "platform/gtk/worker_thread.h"

namespace korvel::gtk {
namespace {

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

MainThreadJobs& jobs() {
  // Never destroyed: jobs may be queued from workers while the process exits.
  static auto* jobs = new MainThreadJobs([](MainThreadJobs::Job job) {
    // g_idle_add_full, not g_main_context_invoke: from a worker the latter may run the job on
    // the worker itself when no thread owns the main context.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                    delete_job);
  });
  return *jobs;
}

class GtkShellThreads : public ShellThreads {
 public:
  bool is_main_thread() const override { return jobs().is_main_thread(); }
  void run_on_main_thread(std::function<void()> job) override { jobs().run(std::move(job)); }
  void run_on_worker_thread(std::function<void()> work) override {
    gtk::run_on_worker_thread(std::move(work));
  }
};

}  // namespace

void run_on_main_thread(std::function<void()> job) {
  jobs().run(std::move(job));
}

void mark_main_thread() {
  jobs().mark_main_thread();
}

bool is_main_thread() {
  return jobs().is_main_thread();
}

void shutdown_main_thread_jobs() {
  jobs().end_loop();
}

void release_kept_main_thread_jobs() {
  jobs().release_kept_jobs();
}

std::shared_ptr<ShellThreads> gtk_shell_threads() {
  static const auto threads = std::make_shared<GtkShellThreads>();
  return threads;
}

}  // namespace korvel::gtk
