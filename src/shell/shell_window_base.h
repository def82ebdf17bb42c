#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facility_window.h"
#include "shell/page_listeners.h"
#include "shell/shell.h"

namespace korvel {

// What every back end's window does the same way, whatever its toolkit: the public methods keep
// the rules (a closed window refuses scripts, scripts wait for the first document, a close
// request goes to the handlers that asked for it, events are told once per change) and call the
// back end's `*_impl` for the toolkit's part. The back end hands its toolkit's facts to the
// `*_happened` methods. Main thread unless said otherwise.
class ShellWindowBase : public ShellWindow, public FacilityWindow {
 public:
  explicit ShellWindowBase(std::string label) : label_(std::move(label)) {}

  const std::string& label() const final { return label_; }
  bool is_closed() const final { return closed_->load(); }
  // Whether the window is on its way out: a close was asked for, by whatever means.
  bool close_requested() const { return close_requested_; }
  // Any thread.
  Status eval_script(std::string_view script) final;
  void on_window_event(WindowEventHandler handler) final;
  void listen(std::string event, AppEventHandler handler) final;
  void request_close() final;
  void close() final;

  // Delivers an application event emitted by this window's page to the native listeners and to
  // the page's own.
  void deliver_app_event(const std::string& event, const std::string& payload_json) final;
  // The page's own listeners, kept until it stops listening or its document goes.
  std::int64_t listen_from_page(std::string event, std::int64_t handler) final;
  void unlisten_from_page(std::int64_t listener_id) final;

  // After the page process died: loads `url` in a new one and, once it has loaded, runs the
  // scripts handed over before the first document again, as at start-up.
  void reload_page_as_at_start_up(const std::string& url);
  // Puts a plain text where the page was, for a page that cannot be shown; scripts handed over
  // from then on have no page to run in and are let go.
  void show_message_instead_of_page(const std::string& text);

  // How many scripts wait for a document to load. Any thread.
  std::size_t scripts_waiting() const;

 protected:
  // The toolkit's facts.
  void focus_happened(bool focused);
  // The window's frame as the window system reports it, at every change it tells of.
  void frame_happened(int x, int y, int width, int height);
  // A new document replaced the page: the callbacks that its listeners name died with the old.
  void document_committed_happened() { page_listeners_.clear(); }
  void document_loaded_happened();
  // The toolkit took the window away (its widget was destroyed).
  void destroyed_happened() { closed_->store(true); }
  // For a hand-over that runs after this object may be gone.
  std::shared_ptr<const std::atomic<bool>> closed_flag() const { return closed_; }

  // Runs `script` in the page soon, on the main thread, unless the window closes first. Any
  // thread.
  virtual void hand_over_script_impl(std::string script) = 0;
  // Runs `script` in the page now; main thread.
  virtual void evaluate_impl(const std::string& script) = 0;
  // Runs `script` now in the bridge's script world of the page.
  virtual void evaluate_in_bridge_world_impl(const std::string& script) = 0;
  virtual void close_impl() = 0;
  virtual void load_page_impl(const std::string& url) = 0;
  virtual void show_message_impl(const std::string& text) = 0;

 private:
  void notify(WindowEventKind kind);

  std::string label_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  bool close_requested_ = false;
  // Scripts handed over before the first document has loaded wait for it, so that they run in
  // that document rather than in the blank one it replaces.
  mutable std::mutex first_load_mutex_;
  bool first_load_done_ = false;
  bool page_given_up_ = false;
  std::vector<std::string> waiting_scripts_;
  // Those that waited for the first document: the page scripts of the start-up.
  std::vector<std::string> start_up_scripts_;
  bool start_up_scripts_kept_ = false;
  std::vector<WindowEventHandler> event_handlers_;
  std::multimap<std::string, AppEventHandler> app_listeners_;
  PageListeners page_listeners_;
  int last_x_ = -1, last_y_ = -1, last_width_ = -1, last_height_ = -1;
};

}  // namespace korvel
