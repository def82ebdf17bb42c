#include "platform/gtk/gtk_window.h"

#include "config/page_ground.h"
#include "platform/gtk/gtk_monitors.h"
#include "platform/gtk/main_thread.h"
#include "shell/bridge_script.h"

namespace korvel::gtk {
namespace {

// A null `world` means the page's own script world; a name selects an isolated one that sees the
// same document but has separate globals. No callback is passed, so the script's result and its
// errors are not reported back.
void evaluate_in_world(WebKitWebView* view, const std::string& script, const char* world) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      world, nullptr, nullptr, nullptr, nullptr);
}

WindowSize size_of(const LogicalRect& rect) {
  return {rect.width, rect.height};
}

// Where a window not yet on screen will open: centred on the monitor under the pointer, as GTK
// places it, else on the primary or the first one.
WindowSize work_area_for_new_window(GdkDisplay* display) {
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) {
    monitor = gdk_display_get_primary_monitor(display);
  }
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return {};
  }
  GdkRectangle work_area;
  gdk_monitor_get_workarea(monitor, &work_area);
  return {work_area.width, work_area.height};
}

}  // namespace

GtkShellWindow::GtkShellWindow(std::string label, GtkWidget* window, WebKitWebView* view)
    : ShellWindowBase(std::move(label)), window_(window), view_(view) {
  // This reference keeps the view alive after the window drops it, as show_message_impl() and
  // close_impl() make it do.
  g_object_ref(view_);
}

GtkShellWindow::~GtkShellWindow() {
  if (!is_main_thread()) {
    // A background thread held the last handle; GTK may only be touched on the main thread.
    run_on_main_thread([view = view_] { g_object_unref(view); });
    return;
  }
  // The widgets may outlive this object only if they no longer call back into it.
  close();
  g_object_unref(view_);
}

void GtkShellWindow::hand_over_script_impl(std::string script) {
  // The view is referenced by the job, so it outlives a window closed in between.
  g_object_ref(view_);
  // The job captures the view and the closed flag but not `this`, so it can still run after this
  // object is gone. The flag is read when the job runs, not when it is queued: a window closed in
  // between gets no script, and the reference is given back either way.
  run_on_main_thread([view = view_, closed = closed_flag(), text = std::move(script)] {
    if (!closed->load()) {
      evaluate_in_world(view, text, nullptr);
    }
    g_object_unref(view);
  });
}

void GtkShellWindow::evaluate_impl(const std::string& script) {
  evaluate_in_world(view_, script, nullptr);
}

void GtkShellWindow::evaluate_in_bridge_world_impl(const std::string& script) {
  evaluate_in_world(view_, script, kBridgeWorld);
}

Status GtkShellWindow::set_always_on_top(bool on_top) {
  // A hint to the window manager, which may ignore it. GTK returns no result, so the Status says
  // only that the request was made.
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  return {};
}

Status GtkShellWindow::set_decorations(bool decorated) {
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
  return {};
}

Status GtkShellWindow::set_shown_in_taskbar(bool shown) {
  // GTK's hint is the inverse of the argument: `shown` false sets skip-taskbar to TRUE.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), !shown);
  return {};
}

void GtkShellWindow::present() {
  // Once closed, `window_` points to a destroyed widget and must not reach GTK.
  if (!is_closed()) {
    gtk_window_present(GTK_WINDOW(window_));
  }
}

void GtkShellWindow::apply_config(const WindowConfig& config) {
  config_ = config;
  const WindowSize work_area = work_area_for_new_window(gtk_widget_get_display(window_));
  const WindowSize restored = fitted_default_size(config, work_area, {});
  gtk_window_set_default_size(GTK_WINDOW(window_), restored.width, restored.height);
  set_size_limits(fitted_minimum_size(config, work_area, {}));
}

void GtkShellWindow::set_size_limits(WindowSize minimum) {
  minimum_ = minimum;
  GdkGeometry limits{};
  limits.min_width = minimum.width;
  limits.min_height = minimum.height;
  int hints = GDK_HINT_MIN_SIZE;
  if (config_->max_width || config_->max_height) {
    limits.max_width = config_->max_width.value_or(G_MAXSHORT);
    limits.max_height = config_->max_height.value_or(G_MAXSHORT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits,
                                static_cast<GdkWindowHints>(hints));
}

WindowSize GtkShellWindow::frame_size() const {
  const LogicalRect outer = outer_rect();
  const LogicalRect inner = inner_rect();
  if (outer.width <= 0 || outer.height <= 0) {
    return {};
  }
  // At a scale above 1 the frame's extents come rounded down to whole logical pixels, so an
  // odd number of device pixels would leave the window one short of fitting.
  const int rounding = scale_factor() > 1 ? 1 : 0;
  return {outer.width - inner.width + rounding, outer.height - inner.height + rounding};
}

void GtkShellWindow::refit_minimum() {
  const std::optional<MonitorFacts> monitor = monitor_of_window(window_);
  if (!config_ || !monitor) {
    return;
  }
  const WindowSize minimum =
      fitted_minimum_size(*config_, size_of(monitor->work_area), frame_size());
  if (minimum != minimum_) {
    set_size_limits(minimum);
  }
}

void GtkShellWindow::paint_page_ground() {
  GdkRGBA ground{1, 1, 1, 1};  // the engine's own default
  const char* address = webkit_web_view_get_uri(view_);
  if (config_) {
    if (const auto own = page_ground(address ? address : "", *config_)) {
      gdk_rgba_parse(&ground, std::string(*own).c_str());
    }
  }
  webkit_web_view_set_background_color(view_, &ground);
}

void GtkShellWindow::close_impl() {
  // Disconnecting comes before the destroy: otherwise gtk_widget_destroy() would emit "destroy"
  // into on_destroy(), which would report the end and quit the loop a second time.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  // gtk_main_quit() is valid only inside a running gtk_main(); a window closed before or after the
  // loop has level 0.
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

void GtkShellWindow::run_after(std::chrono::milliseconds delay, std::function<void()> job) {
  // The job lives on the heap because the timer fires after this call has returned.
  // G_SOURCE_REMOVE makes it run once, and GLib then calls the last function to delete it.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkWindowState GtkShellWindow::window_state() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // A window that is not realized has no GdkWindow yet; the zero state makes is_fullscreen() and
  // is_minimized() answer false.
  return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

bool GtkShellWindow::is_maximized() const {
  return gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_fullscreen() const {
  return (window_state() & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool GtkShellWindow::is_minimized() const {
  return (window_state() & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkShellWindow::is_focused() const {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_decorated() const {
  return gtk_window_get_decorated(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_resizable() const {
  return gtk_window_get_resizable(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_maximizable() const {
  // GTK 3 has no separate switch for maximising, so this gives the same answer as is_resizable().
  return gtk_window_get_resizable(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_minimizable() const {
  return true;  // GTK 3 offers no way to take the minimise button away
}

bool GtkShellWindow::is_closable() const {
  return gtk_window_get_deletable(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_visible() const {
  return gtk_widget_get_visible(window_);
}

std::string GtkShellWindow::title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  // GTK returns null when no title was set, and a std::string must not be built from null.
  return title ? title : "";
}

int GtkShellWindow::scale_factor() const {
  return gtk_widget_get_scale_factor(window_);
}

LogicalRect GtkShellWindow::inner_rect() const {
  LogicalRect inner;
  // The size is known even before the window is realized; the screen position needs the GdkWindow,
  // and without it x and y keep LogicalRect's initial values.
  gtk_window_get_size(GTK_WINDOW(window_), &inner.width, &inner.height);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    gdk_window_get_origin(gdk_window, &inner.x, &inner.y);
  }
  return inner;
}

LogicalRect GtkShellWindow::outer_rect() const {
  GdkRectangle frame{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    // Frame extents include the window manager's title bar and borders, unlike inner_rect().
    // Before realization the result is all zeros.
    gdk_window_get_frame_extents(gdk_window, &frame);
  }
  return {frame.x, frame.y, frame.width, frame.height};
}

LogicalRect GtkShellWindow::view_rect() const {
  GtkAllocation allocation;
  // The allocation's position is relative to the containing window, not to the screen.
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  return {allocation.x, allocation.y, allocation.width, allocation.height};
}

bool GtkShellWindow::prefers_dark_theme() const {
  gboolean dark = FALSE;
  // g_object_get() writes a gboolean, which is int-sized, so a `bool` must not be passed here.
  // This is the application's preference flag; a theme that is dark by its name alone does not set
  // it.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

std::string GtkShellWindow::engine_version() const {
  // The numbers come from the library loaded at run time, not from the headers: 1, 2 and 3 give
  // "1.2.3".
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::optional<MonitorFacts> GtkShellWindow::current_monitor() const {
  return monitor_of_window(window_);
}

std::optional<MonitorFacts> GtkShellWindow::primary_monitor() const {
  // The `gtk::` prefix is needed: inside this member the bare name would find the member itself.
  return gtk::primary_monitor(gtk_widget_get_display(window_));
}

std::vector<MonitorFacts> GtkShellWindow::monitors() const {
  return display_monitors(gtk_widget_get_display(window_));
}

void GtkShellWindow::toggle_maximize() {
  GtkWindow* window = GTK_WINDOW(window_);
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void GtkShellWindow::toggle_devtools() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return;
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view only while it is open, so null means it has to be shown.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

void GtkShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // Before the window hands the key to the view and before the view takes the button: the way
  // back works on every page, whatever the page does with its own keys.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
}

bool GtkShellWindow::take_history_step(HistoryStep step) {
  switch (step) {
    case HistoryStep::kBack:
      if (!webkit_web_view_can_go_back(view_)) {
        return false;
      }
      webkit_web_view_go_back(view_);
      return true;
    case HistoryStep::kForward:
      if (!webkit_web_view_can_go_forward(view_)) {
        return false;
      }
      webkit_web_view_go_forward(view_);
      return true;
    case HistoryStep::kDashboard:
      webkit_web_view_load_uri(view_, kDashboardReturnAddress);
      return true;
  }
  return false;
}

gboolean GtkShellWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  const std::optional<HistoryStep> step = history_step_for_key(*event);
  return step && static_cast<GtkShellWindow*>(self)->take_history_step(*step);
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  const std::optional<HistoryStep> step = history_step_for_button(*event);
  return step && static_cast<GtkShellWindow*>(self)->take_history_step(*step);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->request_close();
  return TRUE;  // the window goes only through close()
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  // GTK's default handler, which updates what is_focused() reads, runs after this one, so the new
  // state is passed as an argument. Returning FALSE lets that handler run.
  static_cast<GtkShellWindow*>(self)->focus_happened(true);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->focus_happened(false);
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Moved to another monitor, or its frame now known: the minimum follows.
  window->refit_minimum();
  window->frame_happened(event->x, event->y, event->width, event->height);
  return FALSE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    window->paint_page_ground();
    window->document_committed_happened();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window->document_loaded_happened();
  }
}

void GtkShellWindow::load_page_impl(const std::string& url) {
  // Returns at once; progress comes back through on_load_changed().
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkShellWindow::show_message_impl(const std::string& text) {
  // Taken as plain text, so markup characters in `text` show as they are.
  GtkWidget* message = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  // The view stays referenced by this object, so its signals and hand-overs stay harmless.
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // A GtkWindow holds a single child, so the view has to be removed first. The window takes over
  // the label's floating reference.
  gtk_container_add(GTK_CONTAINER(window_), message);
  gtk_widget_show(message);
}

// The page's window.close(): the same close path as the window manager's, so the page still
// gets its closing event and the half second to save.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->request_close();
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  // Reached only when something other than close_impl() destroys the window, since that one
  // disconnects this handler first.
  static_cast<GtkShellWindow*>(self)->destroyed_happened();
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

}  // namespace korvel::gtk
