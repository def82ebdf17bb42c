#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/page_listeners.h"
#include "shell/shell.h"

namespace korvel::gtk {

// One GTK window with its web view.
class GtkShellWindow : public ShellWindow, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(std::string label, GtkWidget* window, WebKitWebView* view);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  Status eval_script(std::string_view script) override;
  Status set_always_on_top(bool on_top) override;
  Status set_decorations(bool decorated) override;
  Status set_shown_in_taskbar(bool shown) override;
  void on_window_event(WindowEventHandler handler) override;
  void listen(std::string event, AppEventHandler handler) override;
  void request_close() override;
  void close() override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> job) override;

  // Connects the GTK signals; call once the object is owned by a shared_ptr.
  void connect_signals();
  // Brings the window to the front, as when the user starts the program again.
  void present();
  // Delivers an application event emitted by this window's page to the native listeners and
  // to the page's own. Main thread.
  void deliver_app_event(const std::string& event, const std::string& payload_json);
  // The page's own listeners, kept until it stops listening or its document goes. Main thread.
  std::int64_t listen_from_page(std::string event, std::int64_t handler);
  void unlisten_from_page(std::int64_t listener_id);

  // After the page process died: loads `url` in a new one and, once it has loaded, runs the
  // scripts handed over before the first document again, as at start-up. Main thread.
  void reload_page_as_at_start_up(const std::string& url);
  // Puts a plain text where the web view was, for a page that cannot be shown. Main thread.
  void show_message_instead_of_page(const std::string& text);

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool is_closed() const { return closed_->load(); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void evaluate(WebKitWebView* view, const std::string& script);

  void notify(WindowEventKind kind);

  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  // Scripts handed over before the first document has loaded wait for it, so that they run in
  // that document rather than in the blank one it replaces.
  std::mutex first_load_mutex_;
  bool first_load_done_ = false;
  std::vector<std::string> waiting_scripts_;
  // Those that waited for the first document: the page scripts of the start-up.
  std::vector<std::string> start_up_scripts_;
  bool start_up_scripts_kept_ = false;
  std::vector<WindowEventHandler> event_handlers_;
  std::multimap<std::string, AppEventHandler> app_listeners_;
  PageListeners page_listeners_;
  int last_x_ = -1, last_y_ = -1, last_width_ = -1, last_height_ = -1;
};

}  // namespace korvel::gtk
