#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "config/app_config.h"
#include "config/window_fit.h"
#include "platform/gtk/history_keys.h"
#include "shell/shell_window_base.h"

namespace korvel::gtk {

// One GTK window with its web view: the toolkit's calls behind the window's shared rules.
class GtkShellWindow : public ShellWindowBase, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Takes its own reference to `view` but none to `window`. No signal is connected until
  // connect_signals().
  GtkShellWindow(std::string label, GtkWidget* window, WebKitWebView* view);
  ~GtkShellWindow() override;

  Status set_always_on_top(bool on_top) override;
  Status set_decorations(bool decorated) override;
  Status set_shown_in_taskbar(bool shown) override;
  // Runs `job` once on the GLib main loop, not before `delay` has passed.
  void run_after(std::chrono::milliseconds delay, std::function<void()> job) override;

  bool is_maximized() const override;
  bool is_fullscreen() const override;
  bool is_minimized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override;
  bool is_minimizable() const override;
  bool is_closable() const override;
  bool is_visible() const override;
  std::string title() const override;
  int scale_factor() const override;
  // Content area in logical pixels, positioned on the screen; compare view_rect(), whose position
  // is inside the window.
  LogicalRect inner_rect() const override;
  LogicalRect outer_rect() const override;
  LogicalRect view_rect() const override;
  bool prefers_dark_theme() const override;
  std::string engine_version() const override;
  std::optional<MonitorFacts> current_monitor() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  std::vector<MonitorFacts> monitors() const override;
  void toggle_maximize() override;
  void toggle_devtools() override;

  // Connects the GTK signals; call once the object is owned by a shared_ptr.
  void connect_signals();
  // Brings the window to the front, as when the user starts the program again.
  void present();
  // Sizes the window from `config` to fit the monitor it opens on, keeps its minimum fitted to
  // the monitor it is on from then on, and paints each page's ground as `config` says. Call
  // once, before the window is shown.
  void apply_config(const WindowConfig& config);

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 protected:
  // Queues the script for the main thread, whereas the two evaluate functions call the view
  // directly and so must already be on it.
  void hand_over_script_impl(std::string script) override;
  void evaluate_impl(const std::string& script) override;
  void evaluate_in_bridge_world_impl(const std::string& script) override;
  void close_impl() override;
  void load_page_impl(const std::string& url) override;
  void show_message_impl(const std::string& text) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

  // Takes the step; false when there is nowhere to go, so the event goes on to the page.
  bool take_history_step(HistoryStep step);

  GdkWindowState window_state() const;
  // The window manager's frame: what the window takes beyond its own area; zero until mapped.
  WindowSize frame_size() const;
  void set_size_limits(WindowSize minimum);
  // Fits the minimum to the monitor the window is on now, when that changes it.
  void refit_minimum();
  // The ground under the document just committed: the program's own or the engine's white.
  void paint_page_ground();

  GtkWidget* window_;
  WebKitWebView* view_;
  std::optional<WindowConfig> config_;  // set by apply_config
  WindowSize minimum_;                  // as last given to the window system
};

}  // namespace korvel::gtk
