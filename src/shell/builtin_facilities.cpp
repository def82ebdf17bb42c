#include "shell/builtin_facilities.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/current_exception.h"
#include "config/app_config.h"
#include "shell/facility_errors.h"
#include "shell/monitor_layout.h"
#include "shell/path_facility.h"

namespace korvel {
namespace {

constexpr std::string_view kPrefix = "plugin:";

using nlohmann::json;

struct FacilityCall {
  std::string facility;
  std::string action;
};

// Expects the prefix to be there already (see is_builtin_command), since remove_prefix does not
// look at what it drops. The cut is at the first bar: "plugin:window|title" gives "window" and
// "title", and a further bar stays in the action. Without a bar there is no call; an empty
// facility or action still passes and is left to the grant check.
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

// Having no such monitor is a valid answer, so the page receives null and not a rejection.
json monitor_or_null(const std::optional<MonitorFacts>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

Result<json> monitor_query(const std::string& action, const json& arguments,
                           const FacilityWindow& window) {
  if (action == "current_monitor") {
    return monitor_or_null(window.current_monitor());
  }
  if (action == "primary_monitor") {
    return monitor_or_null(window.primary_monitor());
  }
  const std::vector<MonitorFacts> monitors = window.monitors();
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
  // Both lookups rely on the checks above: operator[] on a const JSON object must not be given a
  // missing key. Fractional coordinates are accepted.
  return monitor_or_null(monitor_at_device_point(monitors, arguments["x"].get<double>(),
                                                 arguments["y"].get<double>()));
}

// Has to agree with the names that monitor_query handles: a name added here alone would be
// answered there as if it were monitor_from_point.
bool is_monitor_query(const std::string& action) {
  return action == "current_monitor" || action == "primary_monitor" ||
         action == "available_monitors" || action == "monitor_from_point";
}

Result<json> window_query(const std::string& action, const FacilityWindow& window) {
  if (action == "is_maximized") {
    return json(window.is_maximized());
  }
  if (action == "is_fullscreen") {
    return json(window.is_fullscreen());
  }
  if (action == "is_minimized") {
    return json(window.is_minimized());
  }
  if (action == "is_focused") {
    return json(window.is_focused());
  }
  if (action == "is_decorated") {
    return json(window.is_decorated());
  }
  if (action == "is_resizable") {
    return json(window.is_resizable());
  }
  if (action == "is_maximizable") {
    return json(window.is_maximizable());
  }
  if (action == "is_minimizable") {
    return json(window.is_minimizable());
  }
  if (action == "is_closable") {
    return json(window.is_closable());
  }
  if (action == "is_visible") {
    return json(window.is_visible());
  }
  if (action == "title") {
    return json(window.title());
  }
  const int scale = window.scale_factor();
  if (action == "scale_factor") {
    return json(scale);
  }
  if (action == "inner_size" || action == "inner_position") {
    const LogicalRect inner = window.inner_rect();
    return action == "inner_size" ? size_of(inner.width * scale, inner.height * scale)
                                  : position_of(inner.x * scale, inner.y * scale);
  }
  if (action == "outer_size" || action == "outer_position") {
    const LogicalRect frame = window.outer_rect();
    return action == "outer_size" ? size_of(frame.width * scale, frame.height * scale)
                                  : position_of(frame.x * scale, frame.y * scale);
  }
  if (action == "get_all") {
    return json::array({window.label()});
  }
  if (action == "theme") {
    return json(window.prefers_dark_theme() ? "dark" : "light");
  }
  return failure("window." + action + kNotSupportedEnding);
}

Result<json> run_window(const std::string& action, const json& arguments, FacilityWindow& window) {
  if (action == "toggle_maximize") {
    window.toggle_maximize();
    return json(nullptr);
  }
  if (is_monitor_query(action)) {
    return monitor_query(action, arguments, window);
  }
  return window_query(action, window);
}

Result<json> run_webview(const std::string& action, FacilityWindow& window) {
  if (action == "get_all") {
    return json::array({window.label()});
  }
  if (action == "position" || action == "size") {
    const LogicalRect view = window.view_rect();
    return action == "position" ? position_of(view.x, view.y) : size_of(view.width, view.height);
  }
  if (action == "toggle_devtools") {
    window.toggle_devtools();
    return json(nullptr);
  }
  return failure("webview." + action + kNotSupportedEnding);
}

Result<json> run_app(const std::string& action, const FacilityWindow& window) {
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
    return json(window.engine_version());
  }
  return failure("app." + action + kNotSupportedEnding);
}

// A whole number that the page's callbacks and ids can be (64-bit signed); larger ones would
// wrap into another id.
std::optional<std::int64_t> integer_argument(const json& arguments, const char* key) {
  if (!arguments.is_object() || !arguments.contains(key)) {
    return std::nullopt;
  }
  const json& value = arguments[key];
  // Unsigned values go first because is_number_integer is true for them too, and they need the
  // range check: 9223372036854775807 passes, 9223372036854775808 gives none. Parsed JSON holds 7
  // as unsigned and -7 as signed; 7.0 is a floating-point number, which neither branch takes.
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

// None stands for arguments that are not an object, a missing key and a value of another type
// alike; an empty text counts as present.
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
  // The target "main" was taken above; {"label":"main"} is read here. A number, null or list as
  // the target needs no check of its own, since text_argument turns it into none.
  if (arguments.is_object() && arguments.contains("target")) {
    return text_argument(arguments["target"], "label");
  }
  return std::nullopt;
}

Result<json> run_event(const std::string& action, const json& arguments, FacilityWindow& window) {
  // Goes before the check for an event name, because unlisten carries only the listener's id and
  // would be rejected by it.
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
    // Another window's label is no error: the page gets null and nothing is delivered.
    if (*label != window.label()) {
      return json(nullptr);
    }
  }
  // Reached by emit_to for this window and by an action not named above. The arguments are known
  // to be an object, since an event name was found in them; value() would throw on another type. A
  // missing payload is sent as "null", and bytes that are not UTF-8 become replacement characters
  // instead of raising an exception.
  window.deliver_app_event(
      *event,
      arguments.value("payload", json()).dump(-1, ' ', false, json::error_handler_t::replace));
  return json(nullptr);
}

// Images, menus and tray icons are not built, so the page never holds a resource to close.
Result<json> run_resources(const json& arguments) {
  // Both ways out are failures, but they tell a malformed call from an unknown id: a missing rid
  // names the argument, while 3 gives "no resource with id 3".
  const auto resource = integer_argument(arguments, "rid");
  if (!resource) {
    return failure("resources.close needs the resource id rid");
  }
  return failure("no resource with id " + std::to_string(*resource));
}

// Runs one granted action; what it needs from `arguments` it checks itself.
Result<json> run_facility(const FacilityCall& call, const json& arguments, FacilityWindow& window) {
  if (call.facility == "window") {
    return run_window(call.action, arguments, window);
  }
  if (call.facility == "webview") {
    return run_webview(call.action, window);
  }
  if (call.facility == "app") {
    return run_app(call.action, window);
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
  return failure(call.facility + kNotSupportedEnding);
}

}  // namespace

std::string command_not_found_error(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

// Looks at the prefix alone, so a name like "plugin:nothing" is claimed as built-in too and then
// rejected by run_builtin_command.
bool is_builtin_command(std::string_view name) {
  return name.starts_with(kPrefix);
}

Result<std::string> run_builtin_command(std::string_view name, const json& arguments,
                                        const std::shared_ptr<FacilityWindow>& window,
                                        const LineSink& out) {
  const auto call = split(name);
  if (!call) {
    return failure(command_not_found_error(name));
  }
  if (!is_granted(call->facility, call->action)) {
    return failure(call->facility + "." + call->action + " not allowed by the permission grant");
  }
  if (!window || window->is_closed()) {
    return failure("the window is closed");
  }
  try {
    KORVEL_ASSIGN_OR_RETURN(json result, run_facility(*call, arguments, *window));
    return result.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    // Every action checks its arguments, so this is a fault of this one call; a page's message
    // must never end the program.
    const std::string line =
        call->facility + "." + call->action + " failed unexpectedly: " + current_exception_text();
    out(line);
    return failure(line);
  }
}

}  // namespace korvel
