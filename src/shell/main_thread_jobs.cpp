#include "shell/main_thread_jobs.h"

namespace korvel {

void MainThreadJobs::run(Job job) {
  if (state_->loop_ended.load()) {
    keep(std::move(job));
    return;
  }
  // A job still queued when the loop ends is run by nobody; the toolkit lets it go when its
  // queue goes, on the main thread.
  post_([state = state_, job = std::move(job)] {
    if (!state->loop_ended.load()) {
      job();
    }
  });
}

void MainThreadJobs::end_loop() {
  state_->loop_ended.store(true);
}

void MainThreadJobs::keep(Job job) {
  if (is_main_thread()) {
    return;  // `job` goes here, on the main thread
  }
  std::lock_guard lock(state_->mutex);
  state_->kept.push_back(std::move(job));
}

void MainThreadJobs::release_kept_jobs() {
  std::vector<Job> kept;
  {
    std::lock_guard lock(state_->mutex);
    kept.swap(state_->kept);
  }
}

}  // namespace korvel
