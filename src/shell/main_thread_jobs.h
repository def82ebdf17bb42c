#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

// The threads of a desktop shell as the core's rules use them: the main thread, which alone
// touches the toolkit and the web view, and workers for slow work.
class ShellThreads {
 public:
  virtual ~ShellThreads() = default;

  virtual bool is_main_thread() const = 0;
  // Queues `job` on the main loop, from any thread. Once the loop has ended the job no longer
  // runs, and what it holds is let go on the main thread all the same.
  virtual void run_on_main_thread(std::function<void()> job) = 0;
  // Runs `work` on a worker thread, so that slow work never stalls the main loop.
  virtual void run_on_worker_thread(std::function<void()> work) = 0;
};

// The hand-over to the main thread that every back end shares; the back end only posts a job to
// its toolkit's main loop. A job queued after the loop has ended would touch widgets that are
// gone, so it does not run; and since it may hold objects of the web engine, which must be let go
// on the main thread, it is kept until the main thread releases it, never dropped on the thread
// that queued it.
class MainThreadJobs {
 public:
  using Job = std::function<void()>;
  // Queues a job on the toolkit's main loop; called from any thread.
  using Post = std::function<void(Job job)>;

  explicit MainThreadJobs(Post post) : post_(std::move(post)) {}
  MainThreadJobs(const MainThreadJobs&) = delete;
  MainThreadJobs& operator=(const MainThreadJobs&) = delete;

  // Records the calling thread as the one that runs the main loop.
  void mark_main_thread() { main_thread_.store(std::this_thread::get_id()); }
  bool is_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

  void run(Job job);
  // Once the main loop has returned; main thread. Later jobs are kept, not run.
  void end_loop();
  bool loop_ended() const { return state_->loop_ended.load(); }
  // Lets go of the jobs kept since the loop ended. Main thread; later ones wait for another call.
  void release_kept_jobs();

 private:
  struct State {
    std::atomic<bool> loop_ended{false};
    std::mutex mutex;
    std::vector<Job> kept;
  };
  void keep(Job job);

  Post post_;
  std::atomic<std::thread::id> main_thread_{};
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvel
