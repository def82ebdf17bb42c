#include "platform/gtk/gtk_window.h"

#include <nlohmann/json.hpp>

#include "platform/gtk/bridge_script.h"
#include "platform/gtk/main_thread.h"

namespace korvel::gtk {

GtkShellWindow::GtkShellWindow(std::string label, GtkWidget* window, WebKitWebView* view)
    : label_(std::move(label)), window_(window), view_(view) {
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

Status GtkShellWindow::eval_script(std::string_view script) {
  if (closed_->load()) {
    return failure("the window \"" + label_ + "\" is closed");
  }
  {
    std::lock_guard lock(first_load_mutex_);
    if (!first_load_done_) {
      waiting_scripts_.emplace_back(script);
      return {};
    }
  }
  // The view is referenced by the job, so it outlives a window closed in between.
  g_object_ref(view_);
  run_on_main_thread([view = view_, closed = closed_, text = std::string(script)] {
    if (!closed->load()) {
      evaluate(view, text);
    }
    g_object_unref(view);
  });
  return {};
}

Status GtkShellWindow::set_always_on_top(bool on_top) {
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  return {};
}

Status GtkShellWindow::set_decorations(bool decorated) {
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
  return {};
}

Status GtkShellWindow::set_shown_in_taskbar(bool shown) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), !shown);
  return {};
}

void GtkShellWindow::on_window_event(WindowEventHandler handler) {
  event_handlers_.push_back(std::move(handler));
}

void GtkShellWindow::listen(std::string event, AppEventHandler handler) {
  app_listeners_.emplace(std::move(event), std::move(handler));
}

void GtkShellWindow::request_close() {
  if (closed_->load()) {
    return;
  }
  if (event_handlers_.empty()) {
    close();  // nobody asked to see the close request
    return;
  }
  notify(WindowEventKind::kCloseRequested);
}

void GtkShellWindow::present() {
  if (!closed_->load()) {
    gtk_window_present(GTK_WINDOW(window_));
  }
}

void GtkShellWindow::close() {
  if (closed_->exchange(true)) {
    return;
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

void GtkShellWindow::run_after(std::chrono::milliseconds delay, std::function<void()> job) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShellWindow::deliver_app_event(const std::string& event, const std::string& payload_json) {
  auto [first, last] = app_listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    it->second(payload_json);
  }
  for (const PageListeners::Listener& listener : page_listeners_.of_event(event)) {
    const std::string detail = nlohmann::json(page_event_detail(event, listener, payload_json))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // In the bridge world, where the delivering function exists only for the packed page: a
    // document from elsewhere that took the page's place gets nothing.
    const std::string script = std::string("if (typeof ") + kDeliverEventFunction +
                               " === \"function\") " + kDeliverEventFunction + "(" + detail + ");";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
}

std::int64_t GtkShellWindow::listen_from_page(std::string event, std::int64_t handler) {
  return page_listeners_.add(std::move(event), handler);
}

void GtkShellWindow::unlisten_from_page(std::int64_t listener_id) {
  page_listeners_.remove(listener_id);
}

void GtkShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

void GtkShellWindow::notify(WindowEventKind kind) {
  for (const WindowEventHandler& handler : event_handlers_) {
    handler(kind);
  }
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->request_close();
  return TRUE;  // the window goes only through close()
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->notify(WindowEventKind::kFocused);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->notify(WindowEventKind::kBlurred);
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (event->width != window->last_width_ || event->height != window->last_height_) {
    window->last_width_ = event->width;
    window->last_height_ = event->height;
    window->notify(WindowEventKind::kResized);
  }
  if (event->x != window->last_x_ || event->y != window->last_y_) {
    window->last_x_ = event->x;
    window->last_y_ = event->y;
    window->notify(WindowEventKind::kMoved);
  }
  return FALSE;
}

void GtkShellWindow::evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The callbacks that the listeners name died with the document that registered them.
    window->page_listeners_.clear();
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(window->first_load_mutex_);
    if (window->first_load_done_) {
      return;
    }
    window->first_load_done_ = true;
    waiting.swap(window->waiting_scripts_);
    if (!window->start_up_scripts_kept_) {
      window->start_up_scripts_ = waiting;
      window->start_up_scripts_kept_ = true;
    }
  }
  for (const std::string& script : waiting) {
    evaluate(view, script);
  }
}

void GtkShellWindow::reload_page_as_at_start_up(const std::string& url) {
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
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkShellWindow::show_message_instead_of_page(const std::string& text) {
  if (closed_->load()) {
    return;
  }
  GtkWidget* message = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  // The view stays referenced by this object, so its signals and hand-overs stay harmless.
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), message);
  gtk_widget_show(message);
}

// The page's window.close(): the same close path as the window manager's, so the page still
// gets its closing event and the half second to save.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->request_close();
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->closed_->store(true);
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

}  // namespace korvel::gtk
