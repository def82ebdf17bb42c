#pragma once

#include <mutex>
#include <utility>

namespace korvel {

// A value that is only reached while its lock is held. Callers pass a function that reads or
// changes the value; the lock is released when it returns, so it is never held across a wait
// by accident.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace korvel
