// The limit for this engine: a window with nothing but a WebKit view, with the engine's default
// settings, showing a small static page from memory. Its page paints a block in the dashboard's
// colours, so that the benchmark sees it on the display by the same rule as the dashboard. With
// the argument "stages" it also times its start as the in-process harness times Korvel's, and
// prints "stages " followed by the figures as JSON once its page has painted. It runs until it is
// ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "page_stages.h"
#include "paint_probe.h"

namespace {

constexpr char kScheme[] = "bare";
constexpr char kPage[] = R"HTML(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Bare</title>
<style>
body { font-family: sans-serif; margin: 2rem; background: #0a0b1e; color: #fff; }
.block { width: 60vw; height: 40vh; border-radius: 24px;
         background: linear-gradient(135deg, #ee0979 0%, #ff6a00 100%); }
</style></head>
<body><main><h1>Bare window</h1><p>A small static page served from memory.</p>
<div class="block"></div></main></body>
</html>
)HTML";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(kPage)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const double main_at = epoch_ms();
  const bool stages = argc > 1 && std::strcmp(argv[1], "stages") == 0;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  // The program's one safety setting that costs processes; everything else is the engine's
  // default, hardware acceleration policy included.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (stages) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    korvel::bench::add_stage_recorder(manager);
    korvel::bench::install_paint_probe(manager, ".block", [view, main_at] {
      korvel::bench::report_stages(view, [main_at](const std::string& page) {
        std::printf("stages {\"native\":{\"main\":%.3f},\"page\":%s}\n", main_at,
                    page.empty() ? "null" : page.c_str());
        std::fflush(stdout);
      });
    });
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
