#include "support/view_snapshot.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>

namespace korvel::testing {
namespace {

struct Snapshot {
  std::optional<cairo_surface_t*> surface;  // set once the engine answered; null on failure
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* snapshot = static_cast<Snapshot*>(data);
  GError* error = nullptr;
  snapshot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  g_clear_error(&error);
}

}  // namespace

bool save_view_snapshot(WebKitWebView* view, const std::filesystem::path& file) {
  // Lives on the heap: an answer that comes after the deadline still has somewhere to go.
  auto* snapshot = new Snapshot;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, snapshot);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!snapshot->surface && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(2000);
    }
  }
  if (!snapshot->surface) {
    return false;  // leaks the small record on purpose, see above
  }
  cairo_surface_t* surface = *snapshot->surface;
  delete snapshot;
  if (surface == nullptr) {
    return false;
  }
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace korvel::testing
