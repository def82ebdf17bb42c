/*
 * Supplies the shell's fixed window settings, the page's content security policy, the check of
 * local files against allowed folders, and the table of actions the page may call. These parts
 * share no mutable state, so their functions can be called in any order. The policy is made in two
 * steps: content_security_policy builds a map of directives, and render_security_policy flattens
 * such a map into header text, adding script digests on the way. Only resolve_scoped_file touches
 * the file system. permission_grant and is_granted read the same constant table, so the listing
 * and the check cannot disagree.
 */
#include "config/app_config.h"

#include <algorithm>
#include <system_error>

namespace korvel {

WindowConfig main_window_config() {
  // The initialisers must keep the order in which WindowConfig declares its fields, or the code
  // does not compile. A field left out would compile, though, and silently become false, zero or
  // empty. The text fields are views of string literals and constants, so a copy of the result
  // stays valid for the whole run.
  return WindowConfig{
      .label = "main",
      .create_at_startup = true,
      .content_url = kPageRoot,
      .title = "Korvel - Secure Learning Platform",
      .width = 1600,
      .height = 1000,
      .min_width = 1400,
      .min_height = 800,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .centered = true,
      .maximized = true,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .fullscreen = false,
      .focus = true,
      .visible = true,
      .decorations = true,
      .title_visible = true,
      .transparent = false,
      .shadow = true,
      .always_on_top = false,
      .always_on_bottom = false,
      .visible_on_all_workspaces = false,
      .skip_taskbar = false,
      .drag_drop_enabled = true,
#ifdef NDEBUG
      // An inspector in a shipped build would let anyone script the page and its bridge.
      .developer_tools = false,
#else
      .developer_tools = true,
#endif
      .javascript_enabled = true,
      .link_preview = true,
      .zoom_hotkeys_enabled = false,
      .browser_extensions = false,
      .incognito = false,
      .keeps_left_pages = false,
      .background = "#0a0b1e",
  };
}

SecurityPolicy content_security_policy(std::string_view platform_base_url) {
  const std::string platform(platform_base_url);
  // A directive that is listed replaces "default-src" for its kind of load instead of adding to
  // it, which is why "'self'" and the platform recur. "base-uri", "form-action" and
  // "frame-ancestors" never fall back to "default-src" and would be unrestricted if dropped. The
  // map keeps one entry per name, so a second entry for the same directive would be lost without
  // an error.
  return SecurityPolicy{
      {"default-src", {"'self'", platform, kIconOrigin, kAvatarOrigin}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", kIconOrigin, platform}},
      {"style-src", {"'self'", "'unsafe-inline'", kIconOrigin, platform}},
      {"font-src", {"'self'", kIconOrigin, platform}},
      {"img-src", {"'self'", "data:", "https:", "blob:"}},
      {"media-src", {"'self'", platform, "blob:"}},
      // The loopback host on any port, for a platform server run on the same machine.
      {"connect-src",
       {"'self'", platform, "http://localhost:*", "ws://localhost:*", "wss://localhost:*"}},
      {"frame-src", {"'self'", platform}},
      {"frame-ancestors", {"'none'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'self'", platform}},
  };
}

// Walks the map in name order, so "base-uri" with "'self'" and "script-src" with "'self'", plus
// one extra source X, give "base-uri 'self'; script-src 'self' X". An empty policy gives an empty
// string, and without a "script-src" entry the extra sources are dropped.
std::string render_security_policy(const SecurityPolicy& policy,
                                   std::span<const std::string_view> extra_script_sources) {
  std::string header;
  for (const auto& [name, sources] : policy) {
    // Text already written means a directive came before, so the separator goes between directives
    // and never at the end.
    if (!header.empty()) {
      header += "; ";
    }
    header += name;
    for (const auto& source : sources) {
      header += ' ';
      header += source;
    }
    // Once "script-src" holds a digest, browsers that know digests ignore "'unsafe-inline'" there,
    // so each inline script then needs its own digest in the list.
    if (name == "script-src") {
      for (std::string_view source : extra_script_sources) {
        header += ' ';
        header += source;
      }
    }
  }
  return header;
}

namespace {

// True when `path` equals `root` or lies below it, compared whole component by component so that
// "/data/korvel2" is not taken to be inside "/data/korvel".
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  // REQUIRES: both canonical, so neither ends in an empty component.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

Result<std::filesystem::path> resolve_scoped_file(
    const std::filesystem::path& requested,
    const std::vector<std::filesystem::path>& allowed_roots) {
  // Failure texts keep the caller's spelling of the path, not the place a link resolved to.
  const std::string shown = requested.string();
  // canonical would complete a relative path from the current folder, making the answer depend on
  // where the program was started.
  if (!requested.is_absolute()) {
    return failure("Refused a relative file path: " + shown);
  }
  std::error_code error;
  // canonical resolves every symbolic link and "..", so a link or a climb out of a root is
  // judged by where it really leads.
  std::filesystem::path real = std::filesystem::canonical(requested, error);
  // canonical needs the path to exist, so a missing file ends here, before any root is looked at.
  if (error) {
    return failure(kCannotOpenPrefix + shown + ": " + error.message());
  }
  for (const auto& root : allowed_roots) {
    std::filesystem::path real_root = std::filesystem::canonical(root, error);
    // The error must be tested first: a root that fails to resolve comes back as an empty path,
    // and is_within finds every file inside a path with no components.
    if (error || !is_within(real, real_root)) {
      continue;
    }
    // A root counts as lying within itself, so this also turns away a request for the root folder.
    // The first root that contains the path settles the outcome; later ones are not tried.
    if (!std::filesystem::is_regular_file(real, error)) {
      return failure("Not a file: " + shown);
    }
    return real;
  }
  // Also reached when the list is empty or none of its roots could be resolved.
  return failure("Refused a file outside the allowed folders: " + shown);
}

namespace {

constexpr std::string_view kAppActions[] = {"name", "identifier", "version", "shell_version"};
constexpr std::string_view kEventActions[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImageActions[] = {"from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenuActions[] = {"new",
                                             "append",
                                             "prepend",
                                             "insert",
                                             "remove",
                                             "remove_at",
                                             "items",
                                             "get",
                                             "popup",
                                             "create_default",
                                             "set_as_app_menu",
                                             "set_as_window_menu",
                                             "text",
                                             "set_text",
                                             "is_enabled",
                                             "set_enabled",
                                             "set_accelerator",
                                             "is_checked",
                                             "set_checked",
                                             "set_icon"};
constexpr std::string_view kPathActions[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kResourceActions[] = {"close"};
constexpr std::string_view kTrayActions[] = {"new",
                                             "get_by_id",
                                             "remove_by_id",
                                             "set_icon",
                                             "set_menu",
                                             "set_tooltip",
                                             "set_title",
                                             "set_visible",
                                             "set_icon_as_template",
                                             "set_show_menu_on_left_click"};
constexpr std::string_view kWebviewActions[] = {"get_all", "position", "size", "toggle_devtools"};
// Queries only, plus the maximised-state toggle; the page may not move, resize, retitle or close
// the window.
constexpr std::string_view kWindowActions[] = {"get_all",
                                               "scale_factor",
                                               "inner_position",
                                               "outer_position",
                                               "inner_size",
                                               "outer_size",
                                               "is_fullscreen",
                                               "is_minimized",
                                               "is_maximized",
                                               "is_focused",
                                               "is_decorated",
                                               "is_resizable",
                                               "is_maximizable",
                                               "is_minimizable",
                                               "is_closable",
                                               "is_visible",
                                               "title",
                                               "current_monitor",
                                               "primary_monitor",
                                               "monitor_from_point",
                                               "available_monitors",
                                               "theme",
                                               "toggle_maximize"};

// Each row views one of the arrays above, so adding a name to an array grants it at once. A
// facility needs a single row, because is_granted stops at the first match.
constexpr FacilityGrant kGrant[] = {
    {"app", kAppActions},   {"event", kEventActions},     {"image", kImageActions},
    {"menu", kMenuActions}, {"path", kPathActions},       {"resources", kResourceActions},
    {"tray", kTrayActions}, {"webview", kWebviewActions}, {"window", kWindowActions},
};

}  // namespace

std::span<const FacilityGrant> permission_grant() {
  return kGrant;
}

// Both names must match exactly, case included: "window" with "toggle_maximize" is granted,
// "window" with "set_title" is not, and an unknown facility is refused.
bool is_granted(std::string_view facility, std::string_view action) {
  for (const auto& grant : kGrant) {
    if (grant.facility == facility) {
      return std::find(grant.actions.begin(), grant.actions.end(), action) != grant.actions.end();
    }
  }
  return false;
}

}  // namespace korvel
