#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <mutex>

#include "config/app_config.h"
#include "page/asset_server.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/desktop_font.h"
#include "platform/gtk/file_drops.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/load_failure_page.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/new_window_requests.h"
#include "platform/gtk/page_process_watch.h"
#include "platform/gtk/private_engine_folders.h"
#include "platform/gtk/session_end.h"
#include "platform/gtk/set_window_icon.h"
#include "platform/gtk/shown_document.h"
#include "shell/local_file_answer.h"
#include "shell/scheme_response.h"

namespace korvel::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_body(WebKitURISchemeRequest* request, std::string body,
                      std::string_view content_type, const std::optional<std::string>& policy) {
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : scheme_response_headers(content_type, policy)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

class GtkShellImpl {
 public:
  explicit GtkShellImpl(GtkShellOptions options)
      : options_(std::move(options)),
        assets_(*options_.assets, options_.base_url,
                std::string(page_root_class(options_.acceleration))) {}

  // The widgets go before the bridge and the window object they call back into.
  ~GtkShellImpl() {
    if (main_window_) {
      main_window_->close();
    }
    page_process_.reset();
    bridge_.reset();
    publish_main_window(nullptr);
    // Answers to the page queued once the loop had ended hold objects of the web engine.
    release_kept_main_thread_jobs();
    if (context_ != nullptr) {
      g_object_unref(context_);
    }
    if (application_ != nullptr) {
      g_signal_handlers_disconnect_by_data(application_, this);
      g_object_unref(application_);
    }
  }

  // Claims the application id on the session bus. Without a bus GLib registers this process on
  // its own; the lock in the data folder then keeps a second process away.
  void register_application() {
    if (options_.application_id.empty()) {
      return;
    }
    application_ =
        gtk_application_new(options_.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    close_at_the_end_of_the_session(application_,
                                    {[this]() -> GtkWindow* {
                                       return main_window_ && !main_window_->is_closed()
                                                  ? GTK_WINDOW(main_window_->gtk_window())
                                                  : nullptr;
                                     },
                                     [this] { main_window_->request_close(); }});
    GError* error = nullptr;
    registered_ = g_application_register(G_APPLICATION(application_), nullptr, &error);
    if (!registered_) {
      // The bus answered but would not register us: run on, the lock decides.
      g_clear_error(&error);
      return;
    }
    if (g_application_get_is_remote(G_APPLICATION(application_))) {
      // Run with no arguments: it only activates the running instance, waits until the request
      // has left and takes this process off the bus again.
      g_application_run(G_APPLICATION(application_), 0, nullptr);
      handed_over_ = true;
      registered_ = false;
    }
  }

  // The application's own loop when it is registered: it ends once the main window is gone, and
  // then takes the program off the bus. Otherwise GTK's loop, which the window ends.
  void run_loop() {
    if (main_window_->is_closed()) {
      return;
    }
    if (registered_) {
      g_application_run(G_APPLICATION(application_), 0, nullptr);
      // The session manager may end the application's loop itself (its "end session" or "stop"
      // without asking first): the window still closes through its close path.
      if (!main_window_->is_closed()) {
        main_window_->request_close();
        while (!main_window_->is_closed()) {
          g_main_context_iteration(nullptr, TRUE);
        }
      }
    } else {
      gtk_main();
    }
  }

  void init_web_context(const WindowConfig& config) {
    // A private session keeps no cookies, storage or cache on disk.
    context_ = config.incognito ? webkit_web_context_new_ephemeral()
                                : new_web_context_in_private_folders();
    // Must be chosen before any web view exists.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_register_uri_scheme(context_, kPageScheme, serve_page, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, kLocalFileScheme, serve_local_file, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Secure and CORS-enabled, never "local": a local scheme breaks the crossorigin module script.
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kLocalFileScheme);
  }

  void create_main_window() {
    const WindowConfig config = main_window_config();
    init_web_context(config);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    webkit_settings_set_enable_developer_extras(settings, config.developer_tools);
    webkit_settings_set_enable_page_cache(settings, config.keeps_left_pages);
    webkit_settings_set_hardware_acceleration_policy(
        settings, options_.acceleration == AccelerationPolicy::kAlways
                      ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                     settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    refuse_local_file_navigation(view);
    follow_shown_document(view);
    open_new_window_requests(view, options_.base_url);
    show_failure_page_for_failed_loads(view);
    if (config.drag_drop_enabled) {
      take_file_drops(view);
    }

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, std::string(config.title).c_str());
    if (config.centered) {
      // Also where the window returns to when the user restores it from maximised.
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focus);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.visible_on_all_workspaces) {
      gtk_window_stick(window);
    }
    if (config.fullscreen) {
      gtk_window_fullscreen(window);
    }
    set_window_icon(window);
    paint_ground(widget, view, config.background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    publish_main_window(std::make_shared<GtkShellWindow>(std::string(config.label), widget, view));
    main_window_->connect_signals();
    main_window_->apply_config(config);
    if (registered_) {
      // Lets the desktop match the window with the program's launcher, and keeps the
      // application's loop running for as long as the window is there.
      gtk_application_add_window(application_, window);
    }
    bridge_ = std::make_unique<CommandBridge>(
        PageMessageBridge(options_.dispatcher, main_window_, gtk_shell_threads(), options_.out));
    bridge_->install(content);
    add_desktop_font_sheet(content);
    g_object_unref(content);
    page_process_ = std::make_unique<PageProcessWatch>(
        main_window_, std::string(config.content_url), options_.page_restarts, options_.out);

    webkit_web_view_load_uri(view, std::string(config.content_url).c_str());
    if (config.maximized) {
      gtk_window_maximize(window);
    }
    if (config.visible) {
      gtk_widget_show_all(widget);
    }
  }

  // The main window for any thread: commands on the workers look it up while the main thread
  // may be creating or dropping it.
  std::shared_ptr<GtkShellWindow> main_window_for_any_thread() const {
    std::lock_guard lock(main_window_mutex_);
    return main_window_;
  }

  // Written only on the main thread, which therefore reads it without the lock.
  std::shared_ptr<GtkShellWindow> main_window_;
  GtkShellOptions options_;
  bool handed_over_ = false;

 private:
  // Until the web process hands over its first frame the view draws nothing of its own and the
  // window's theme background shows: light in most themes, a white flash before a dark page.
  // Both take the page's ground instead.
  static void paint_ground(GtkWidget* window, WebKitWebView* view, std::string_view colour) {
    GdkRGBA ground;
    const std::string text(colour);
    if (text.empty() || !gdk_rgba_parse(&ground, text.c_str())) {
      return;
    }
    webkit_web_view_set_background_color(view, &ground);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + text + "; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(css);
  }

  // Once as the application's loop starts, then for every later start of the program, which
  // hands over to this one.
  static void on_activate(GApplication*, gpointer self) {
    auto* shell = static_cast<GtkShellImpl*>(self);
    if (shell->main_window_) {
      shell->main_window_->present();
    }
  }

  static void serve_page(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShellImpl*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = shell->assets_.serve(path ? path : "/");
    if (!answer) {
      finish_with_error(request, answer.error());
      return;
    }
    finish_with_body(request, std::move(answer->body), answer->content_type,
                     answer->content_security_policy);
  }

  static void serve_local_file(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShellImpl*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    char* unescaped = g_uri_unescape_string(path ? path : "", nullptr);
    std::filesystem::path requested(unescaped ? unescaped : "");
    g_free(unescaped);
    WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
    const ShownDocument shown = shown_document(asking);
    const bool main = shell->main_window_ && asking == shell->main_window_->web_view();
    auto answer =
        local_file_answer(requested, shell->options_.local_file_roots,
                          {main ? kMainWindowLabel : "", shown.address, shown.redirected_load});
    if (!answer) {
      finish_with_error(request, answer.error());
      return;
    }
    finish_with_body(request, std::move(answer->body), answer->content_type, std::nullopt);
  }

  void publish_main_window(std::shared_ptr<GtkShellWindow> window) {
    std::lock_guard lock(main_window_mutex_);
    main_window_ = std::move(window);
  }

  mutable std::mutex main_window_mutex_;
  GtkApplication* application_ = nullptr;
  bool registered_ = false;  // as the running instance, on the bus or on its own without one
  WebKitWebContext* context_ = nullptr;
  AssetServer assets_;
  std::unique_ptr<CommandBridge> bridge_;
  std::unique_ptr<PageProcessWatch> page_process_;
};

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return failure("cannot open display");
  }
  mark_main_thread();
  auto impl = std::make_unique<GtkShellImpl>(std::move(options));
  impl->register_application();
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<GtkShellImpl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() = default;

bool GtkShell::handed_over() const {
  return impl_->handed_over_;
}

void GtkShell::start() {
  impl_->create_main_window();
  if (impl_->options_.setup) {
    impl_->options_.setup(*this);
  }
}

void GtkShell::run_loop() {
  impl_->run_loop();
  shutdown_main_thread_jobs();
}

std::shared_ptr<ShellWindow> GtkShell::window(std::string_view label) {
  std::shared_ptr<GtkShellWindow> main = impl_->main_window_for_any_thread();
  if (main && label == main->label()) {
    return main;
  }
  return nullptr;
}

WebKitWebView* GtkShell::main_web_view() const {
  return impl_->main_window_ ? impl_->main_window_->web_view() : nullptr;
}

}  // namespace korvel::gtk
