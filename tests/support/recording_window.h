#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/window.h"

namespace korvel::testing {

// A window that records the scripts handed to it, or refuses them with a set text.
class RecordingWindow : public ScriptWindow {
 public:
  Status eval_script(std::string_view script) override {
    std::lock_guard lock(mutex_);
    if (refusal_) {
      return failure(*refusal_);
    }
    scripts_.emplace_back(script);
    return {};
  }

  void refuse_with(std::string text) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(text);
  }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::optional<std::string> refusal_;
};

// Knows one window, "main", or none at all.
class SingleWindowLookup : public WindowLookup {
 public:
  explicit SingleWindowLookup(std::shared_ptr<ScriptWindow> main) : main_(std::move(main)) {}

  std::shared_ptr<ScriptWindow> find_window(std::string_view label) override {
    return label == kMainWindowLabel ? main_ : nullptr;
  }

 private:
  std::shared_ptr<ScriptWindow> main_;
};

}  // namespace korvel::testing
