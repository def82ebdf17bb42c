/*
 * Stands in for a shell window by storing what it is given instead of acting on it. Handlers
 * registered through on_window_event() and listen() run synchronously when the test calls send()
 * or emit(), and delayed jobs wait until the test runs them. Only the scripts are guarded by the
 * mutex; the other members need calls from one thread at a time.
 */
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace korvel::testing {

// A shell window without a screen: it records hand-overs and delayed jobs, which the test runs
// itself, and delivers events to the handlers registered on it.
class FakeShellWindow : public ShellWindow {
 public:
  const std::string& label() const override { return label_; }

  Status eval_script(std::string_view script) override {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(script);
    return {};
  }
  Status set_always_on_top(bool) override { return {}; }
  Status set_decorations(bool) override { return {}; }
  Status set_shown_in_taskbar(bool) override { return {}; }
  void on_window_event(WindowEventHandler handler) override { handlers_.push_back(handler); }
  void listen(std::string event, AppEventHandler handler) override {
    listeners_.emplace(std::move(event), std::move(handler));
  }
  void request_close() override {
    // Counts the request and tells the handlers, but leaves closed_ alone; only close() sets it.
    ++close_requests_;
    send(WindowEventKind::kCloseRequested);
  }
  void close() override { closed_ = true; }
  void run_after(std::chrono::milliseconds delay, std::function<void()> job) override {
    delayed_.push_back({delay, std::move(job)});
  }

  void send(WindowEventKind kind) {
    // A handler must not register another window handler from here, as growing the vector would
    // invalidate this loop.
    for (auto& handler : handlers_) {
      handler(kind);
    }
  }
  void emit(const std::string& event, const std::string& payload = "{}") {
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) {
      it->second(payload);
    }
  }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  struct Delayed {
    std::chrono::milliseconds delay;
    std::function<void()> job;
  };
  // A job that calls run_after() appends to this same vector, so move a job out before running it.
  std::vector<Delayed>& delayed() { return delayed_; }
  bool closed() const { return closed_; }
  int close_requests() const { return close_requests_; }

 private:
  std::string label_ = "main";
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<WindowEventHandler> handlers_;
  std::multimap<std::string, AppEventHandler> listeners_;
  std::vector<Delayed> delayed_;
  bool closed_ = false;
  int close_requests_ = 0;
};

}  // namespace korvel::testing
