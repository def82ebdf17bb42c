/*
 * Runs the page's commands of the form "plugin:facility|action" and returns their results as JSON
 * text. A call is split into facility and action, checked against the permission grant and then
 * against the state of the window; only after that does run_facility() pass it to the function for
 * its facility. Those functions check their own arguments and return either a JSON value or a
 * failure, and the value becomes text at the very end. Callers ask is_builtin_command() first,
 * because the splitting relies on the prefix being there.
 */
#include "platform/gtk/builtin_commands.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/current_exception.h"
#include "config/app_config.h"
#include "platform/gtk/gtk_monitors.h"
#include "shell/path_facility.h"

namespace korvel::gtk {
namespace {

constexpr std::string_view kPrefix = "plugin:";

using nlohmann::json;

struct FacilityCall {
  std::string facility;
  std::string action;
};

// REQUIRES: `name` starts with kPrefix, since remove_prefix() checks nothing.
// "plugin:window|title" gives "window" and "title"; only the first bar separates, so a later one
// stays in the action.
std::optional<FacilityCall> split(std::string_view name) {
  name.remove_prefix(kPrefix.size());
  const std::size_t bar = name.find('|');
  if (bar == std::string_view::npos) {
    return std::nullopt;
  }
  return FacilityCall{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

json size_of(int width, int height) {
  return {{"width", width}, {"height", height}};
}
json position_of(int x, int y) {
  return {{"x", x}, {"y", y}};
}

// A missing monitor is a valid answer, null, and not a failure.
json monitor_or_null(const std::optional<MonitorFacts>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// REQUIRES: an action that is_monitor_query() accepts. The last of the four is not compared by
// name, so any other action arriving here would be treated as monitor_from_point.
Result<json> monitor_query(const std::string& action, const json& arguments,
                           GtkShellWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(window.gtk_window());
  if (action == "current_monitor") {
    return monitor_or_null(monitor_of_window(window.gtk_window()));
  }
  if (action == "primary_monitor") {
    return monitor_or_null(primary_monitor(display));
  }
  const std::vector<MonitorFacts> monitors = display_monitors(display);
  if (action == "available_monitors") {
    json all = json::array();
    for (const MonitorFacts& monitor : monitors) {
      all.push_back(monitor_json(monitor));
    }
    return all;
  }
  // monitor_from_point: the point is in device pixels, as the answers are.
  if (!arguments.is_object() || !arguments.contains("x") || !arguments.contains("y") ||
      !arguments["x"].is_number() || !arguments["y"].is_number()) {
    return failure("window.monitor_from_point needs the numbers x and y");
  }
  return monitor_or_null(monitor_at_device_point(monitors, arguments["x"].get<double>(),
                                                 arguments["y"].get<double>()));
}

// Must name the same actions that monitor_query() handles: one missing here would go on to
// window_query() and be refused as unsupported.
bool is_monitor_query(const std::string& action) {
  return action == "current_monitor" || action == "primary_monitor" ||
         action == "available_monitors" || action == "monitor_from_point";
}

// Answers the questions that only read the window's state. Sizes and positions are returned in
// device pixels, and a name that matches nothing ends in a failure.
Result<json> window_query(const std::string& action, GtkShellWindow& window) {
  GtkWindow* gtk_window = GTK_WINDOW(window.gtk_window());
  GdkWindow* gdk_window = gtk_widget_get_window(window.gtk_window());
  // A widget has no GdkWindow until it is realized. The state is then 0, so the window is reported
  // as neither fullscreen nor minimised.
  const GdkWindowState state =
      gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
  // GTK 3 measures in logical pixels; the factor turns them into device pixels. An inner size of
  // 800 by 600 at scale 2 is answered as 1600 by 1200.
  const int scale = gtk_widget_get_scale_factor(window.gtk_window());
  if (action == "is_maximized") {
    return json(static_cast<bool>(gtk_window_is_maximized(gtk_window)));
  }
  if (action == "is_fullscreen") {
    return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  }
  if (action == "is_minimized") {
    return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  if (action == "is_focused") {
    return json(static_cast<bool>(gtk_window_is_active(gtk_window)));
  }
  if (action == "is_decorated") {
    return json(static_cast<bool>(gtk_window_get_decorated(gtk_window)));
  }
  // Both names are answered from the one resizable flag.
  if (action == "is_resizable" || action == "is_maximizable") {
    return json(static_cast<bool>(gtk_window_get_resizable(gtk_window)));
  }
  if (action == "is_minimizable") {
    return json(true);  // GTK 3 offers no way to take the minimise button away
  }
  if (action == "is_closable") {
    return json(static_cast<bool>(gtk_window_get_deletable(gtk_window)));
  }
  // This is the widget's own flag, so a minimised or covered window still counts as visible.
  if (action == "is_visible") {
    return json(static_cast<bool>(gtk_widget_get_visible(window.gtk_window())));
  }
  if (action == "title") {
    const char* title = gtk_window_get_title(gtk_window);
    // GTK returns null when no title is set, and a null pointer cannot be turned into a JSON text.
    return json(title ? title : "");
  }
  if (action == "scale_factor") {
    return json(scale);
  }
  if (action == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gtk_window, &width, &height);
    return size_of(width * scale, height * scale);
  }
  if (action == "inner_position") {
    int x = 0, y = 0;
    // Before the window is realized, the position stays 0, 0.
    if (gdk_window != nullptr) {
      gdk_window_get_origin(gdk_window, &x, &y);
    }
    return position_of(x * scale, y * scale);
  }
  // The outer rectangle includes the frame that the window manager draws around the window.
  if (action == "outer_size" || action == "outer_position") {
    // Starts zeroed, so an unrealized window answers with zeros instead of stray values.
    GdkRectangle frame{};
    if (gdk_window != nullptr) {
      gdk_window_get_frame_extents(gdk_window, &frame);
    }
    return action == "outer_size" ? size_of(frame.width * scale, frame.height * scale)
                                  : position_of(frame.x * scale, frame.y * scale);
  }
  if (action == "get_all") {
    return json::array({window.label()});
  }
  if (action == "theme") {
    gboolean dark = FALSE;
    // g_object_get() writes a whole gboolean through the pointer, which a C++ bool could not hold,
    // and the closing nullptr ends its list of properties. The answer reflects the preference for
    // dark and not the name of the theme in use.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  }
  return failure("window." + action + " is not supported");
}

// Handles the one window action here that changes something, then passes monitor questions and all
// remaining names on. An unknown action is therefore refused by window_query().
Result<json> run_window(const std::string& action, const json& arguments, GtkShellWindow& window) {
  if (action == "toggle_maximize") {
    GtkWindow* gtk_window = GTK_WINDOW(window.gtk_window());
    // Maximizing is a request that the window manager carries out later, so the null answer does
    // not mean that the state has changed yet.
    if (gtk_window_is_maximized(gtk_window)) {
      gtk_window_unmaximize(gtk_window);
    } else {
      gtk_window_maximize(gtk_window);
    }
    return json(nullptr);
  }
  if (is_monitor_query(action)) {
    return monitor_query(action, arguments, window);
  }
  return window_query(action, window);
}

Result<json> run_webview(const std::string& action, GtkShellWindow& window) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(window.web_view()), &allocation);
  if (action == "get_all") {
    return json::array({window.label()});
  }
  if (action == "position") {
    return position_of(allocation.x, allocation.y);
  }
  if (action == "size") {
    return size_of(allocation.width, allocation.height);
  }
  if (action == "toggle_devtools") {
    // With the developer tools off (release builds) the toggle does nothing.
    WebKitSettings* settings = webkit_web_view_get_settings(window.web_view());
    if (webkit_settings_get_enable_developer_extras(settings)) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.web_view());
      // The inspector has a web view of its own only while it exists, so a null here means that it
      // is closed and has to be shown.
      if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    }
    return json(nullptr);
  }
  return failure("webview." + action + " is not supported");
}

Result<json> run_app(const std::string& action) {
  if (action == "name") {
    return json(std::string(kAppIdentity.product_name));
  }
  if (action == "identifier") {
    return json(std::string(kAppIdentity.identifier));
  }
  if (action == "version") {
    return json(std::string(kAppIdentity.version));
  }
  if (action == "shell_version") {
    // These functions report the WebKit library loaded at run time, which may be newer than the
    // headers the program was built with.
    return json(std::to_string(webkit_get_major_version()) + "." +
                std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  }
  return failure("app." + action + " is not supported");
}

// A whole number that the page's callbacks and ids can be (64-bit signed); larger ones would
// wrap into another id.
std::optional<std::int64_t> integer_argument(const json& arguments, const char* key) {
  if (!arguments.is_object() || !arguments.contains(key)) {
    return std::nullopt;
  }
  // Reading a missing key of a const JSON object is undefined, so the check above has to come
  // first.
  const json& value = arguments[key];
  // The unsigned case must come first, because is_number_integer() is true for unsigned values too
  // and get() would wrap a large one. 9223372036854775807 passes and 9223372036854775808 is
  // refused. A number with a fraction part, even 3.0, matches neither case and gives nothing.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

// Nothing for a missing key as well as for a value of another type; get() would throw on the
// latter.
std::optional<std::string> text_argument(const json& arguments, const char* key) {
  if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_string()) {
    return std::nullopt;
  }
  return arguments[key].get<std::string>();
}

// The window an event goes to: its label as a text, or an object with the label as a text.
std::optional<std::string> target_label(const json& arguments) {
  if (auto label = text_argument(arguments, "target")) {
    return label;
  }
  // Reached when the target is missing or is not a text. {"target": {"label": "main"}} gives
  // "main"; an object without a text label gives nothing.
  if (arguments.is_object() && arguments.contains("target")) {
    return text_argument(arguments["target"], "label");
  }
  return std::nullopt;
}

// Every action other than unlisten, listen and emit_to ends in a delivery to this window, so the
// grant check in run_builtin_command() decides which names can get that far.
Result<json> run_event(const std::string& action, const json& arguments, GtkShellWindow& window) {
  // Comes before the event name is asked for, because a listener is removed by its id alone.
  if (action == "unlisten") {
    const auto listener = integer_argument(arguments, "eventId");
    if (!listener) {
      return failure("event.unlisten needs the listener id eventId");
    }
    window.unlisten_from_page(*listener);
    return json(nullptr);
  }
  const auto event = text_argument(arguments, "event");
  if (!event) {
    return failure("event." + action + " needs an event name");
  }
  if (action == "listen") {
    const auto handler = integer_argument(arguments, "handler");
    if (!handler) {
      return failure("event.listen needs the page's callback number handler");
    }
    return json(window.listen_from_page(*event, *handler));
  }
  if (action == "emit_to") {
    const auto label = target_label(arguments);
    if (!label) {
      return failure(
          "event.emit_to needs the target window's label, as a text or as an object's "
          "text label");
    }
    // An event for another label is dropped and still answered with null, so the page cannot tell
    // from the answer whether anyone received it.
    if (*label != window.label()) {
      return json(nullptr);
    }
  }
  // value() throws unless `arguments` is an object, which the event name found above has already
  // proved. A missing payload is delivered as the text "null", and the replace handler puts a
  // substitute character for invalid UTF-8 where dump() would otherwise throw.
  window.deliver_app_event(
      *event,
      arguments.value("payload", json()).dump(-1, ' ', false, json::error_handler_t::replace));
  return json(nullptr);
}

// Images, menus and tray icons are not built, so the page never holds a resource to close.
Result<json> run_resources(const json& arguments) {
  const auto resource = integer_argument(arguments, "rid");
  if (!resource) {
    return failure("resources.close needs the resource id rid");
  }
  return failure("no resource with id " + std::to_string(*resource));
}

// Runs one granted action; what it needs from `arguments` it checks itself.
Result<json> run_facility(const FacilityCall& call, const json& arguments, GtkShellWindow& window) {
  if (call.facility == "window") {
    return run_window(call.action, arguments, window);
  }
  if (call.facility == "webview") {
    return run_webview(call.action, window);
  }
  if (call.facility == "app") {
    return run_app(call.action);
  }
  if (call.facility == "event") {
    return run_event(call.action, arguments, window);
  }
  if (call.facility == "path") {
    // Read at every call: the folders follow the environment as the data folder does.
    return run_path_action(call.action, arguments, current_path_environment());
  }
  if (call.facility == "resources") {
    return run_resources(arguments);
  }
  // Reached by a facility that the grant allows but that has no branch above.
  return failure(call.facility + " is not supported");
}

}  // namespace

// Looks at the prefix only: a name that passes may still be unknown or not granted, which
// run_builtin_command() finds out.
bool is_builtin_command(std::string_view name) {
  return name.starts_with(kPrefix);
}

// REQUIRES: is_builtin_command(name). Failures come back as results, and exceptions thrown while
// the action runs or its result is written as text are turned into failures too.
Result<std::string> run_builtin_command(std::string_view name, const json& arguments,
                                        const std::shared_ptr<GtkShellWindow>& window,
                                        const LineSink& out) {
  const auto call = split(name);
  if (!call) {
    return failure("command " + std::string(name) + " not found");
  }
  // Decided before the window or the arguments are looked at, so a refused call has no effect and
  // gets the same answer whatever their state.
  if (!is_granted(call->facility, call->action)) {
    return failure(call->facility + "." + call->action + " not allowed by the permission grant");
  }
  // The facilities take the window by reference, so a null or closed one has to stop here.
  if (!window || window->is_closed()) {
    return failure("the window is closed");
  }
  try {
    KORVEL_ASSIGN_OR_RETURN(json result, run_facility(*call, arguments, *window));
    // Inside the try block because writing the text can throw as well; invalid UTF-8, such as in a
    // window title, is replaced.
    return result.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    // Every action checks its arguments, so this is a fault of this one call; a page's message
    // must never end the program.
    const std::string line =
        call->facility + "." + call->action + " failed unexpectedly: " + current_exception_text();
    // The same text goes to the program's own output and to the page, so the two reports can be
    // matched.
    out(line);
    return failure(line);
  }
}

}  // namespace korvel::gtk
