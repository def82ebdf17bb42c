#include "shell/shell_window_base.h"

#include <nlohmann/json.hpp>

#include "shell/bridge_script.h"

namespace korvel {

Status ShellWindowBase::eval_script(std::string_view script) {
  if (closed_->load()) {
    return failure("the window \"" + label_ + "\" is closed");
  }
  {
    std::lock_guard lock(first_load_mutex_);
    if (page_given_up_) {
      return {};
    }
    if (!first_load_done_) {
      waiting_scripts_.emplace_back(script);
      return {};
    }
  }
  hand_over_script_impl(std::string(script));
  return {};
}

void ShellWindowBase::on_window_event(WindowEventHandler handler) {
  event_handlers_.push_back(std::move(handler));
}

void ShellWindowBase::listen(std::string event, AppEventHandler handler) {
  app_listeners_.emplace(std::move(event), std::move(handler));
}

void ShellWindowBase::request_close() {
  if (closed_->load()) {
    return;
  }
  close_requested_ = true;
  if (event_handlers_.empty()) {
    close();  // nobody asked to see the close request
    return;
  }
  notify(WindowEventKind::kCloseRequested);
}

void ShellWindowBase::close() {
  if (closed_->exchange(true)) {
    return;
  }
  close_impl();
}

void ShellWindowBase::deliver_app_event(const std::string& event, const std::string& payload_json) {
  auto [first, last] = app_listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    it->second(payload_json);
  }
  for (const PageListeners::Listener& listener : page_listeners_.of_event(event)) {
    const std::string detail = nlohmann::json(page_event_detail(event, listener, payload_json))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // In the bridge world, where the delivering function exists only for the packed page: a
    // document from elsewhere that took the page's place gets nothing.
    evaluate_in_bridge_world_impl(std::string("if (typeof ") + kDeliverEventFunction +
                                  " === \"function\") " + kDeliverEventFunction + "(" + detail +
                                  ");");
  }
}

std::int64_t ShellWindowBase::listen_from_page(std::string event, std::int64_t handler) {
  return page_listeners_.add(std::move(event), handler);
}

void ShellWindowBase::unlisten_from_page(std::int64_t listener_id) {
  page_listeners_.remove(listener_id);
}

void ShellWindowBase::reload_page_as_at_start_up(const std::string& url) {
  if (closed_->load()) {
    return;
  }
  {
    // Scripts handed over from now on wait for the new document, after the start-up ones. A
    // page process that died before its document loaded leaves them waiting as they are.
    std::lock_guard lock(first_load_mutex_);
    if (first_load_done_) {
      first_load_done_ = false;
      waiting_scripts_ = start_up_scripts_;
    }
  }
  load_page_impl(url);
}

void ShellWindowBase::show_message_instead_of_page(const std::string& text) {
  if (closed_->load()) {
    return;
  }
  {
    // No document will load any more: what waits for one, or would, has nowhere to run.
    std::lock_guard lock(first_load_mutex_);
    page_given_up_ = true;
    waiting_scripts_.clear();
    waiting_scripts_.shrink_to_fit();
  }
  show_message_impl(text);
}

std::size_t ShellWindowBase::scripts_waiting() const {
  std::lock_guard lock(first_load_mutex_);
  return waiting_scripts_.size();
}

void ShellWindowBase::focus_happened(bool focused) {
  notify(focused ? WindowEventKind::kFocused : WindowEventKind::kBlurred);
}

void ShellWindowBase::frame_happened(int x, int y, int width, int height) {
  if (width != last_width_ || height != last_height_) {
    last_width_ = width;
    last_height_ = height;
    notify(WindowEventKind::kResized);
  }
  if (x != last_x_ || y != last_y_) {
    last_x_ = x;
    last_y_ = y;
    notify(WindowEventKind::kMoved);
  }
}

void ShellWindowBase::document_loaded_happened() {
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(first_load_mutex_);
    if (first_load_done_) {
      return;
    }
    first_load_done_ = true;
    waiting.swap(waiting_scripts_);
    if (!start_up_scripts_kept_) {
      start_up_scripts_ = waiting;
      start_up_scripts_kept_ = true;
    }
  }
  for (const std::string& script : waiting) {
    evaluate_impl(script);
  }
}

void ShellWindowBase::notify(WindowEventKind kind) {
  for (const WindowEventHandler& handler : event_handlers_) {
    handler(kind);
  }
}

}  // namespace korvel
