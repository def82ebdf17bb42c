#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/joined_text.h"
#include "base/result.h"
#include "config/identity.h"

// The program's fixed configuration: identity, the main window, the page's security policy, the
// scope of the local-file scheme and the facilities the packed page may call. Everything here is
// decided at build time; nothing is read at run time.
namespace korvel {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr AppIdentity kAppIdentity{
    .product_name = identity::kProductName,
    .version = identity::kVersion,
    .identifier = identity::kIdentifier,
    .description = identity::kDescription,
    .package_name = identity::kPackageName,
};

// The shell's own page scheme. With the host "localhost" the packed page's origin is
// "korvel://localhost", which the web view treats as a secure context.
inline constexpr char kPageScheme[] = "korvel";
inline constexpr char kPageOrigin[] = "korvel://localhost";
// The packed page's document root: the dashboard's address.
inline constexpr auto kPageRootText = joined_text(kPageOrigin, "/");
inline constexpr const char* kPageRoot = kPageRootText.data();
// The dashboard as the way back from the platform brings it: loaded anew, with the return marker
// that its start-up reads and clears.
inline constexpr auto kDashboardReturnAddressText = joined_text(kPageOrigin, "/?return=true");
inline constexpr const char* kDashboardReturnAddress = kDashboardReturnAddressText.data();

// The main window as the shell creates it at start-up. Sizes are logical pixels.
struct WindowConfig {
  std::string_view label;
  bool create_at_startup;
  std::string_view content_url;  // the packed page's document root
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  std::optional<int> max_width;  // none: no upper bound
  std::optional<int> max_height;
  bool centered;  // no position is given; the window is centred on its screen
  bool maximized;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool fullscreen;
  bool focus;    // takes the focus when shown
  bool visible;  // shown at creation
  bool decorations;
  bool title_visible;  // the standard title bar, with the title shown
  bool transparent;
  bool shadow;
  bool always_on_top;
  bool always_on_bottom;
  bool visible_on_all_workspaces;
  bool skip_taskbar;
  bool drag_drop_enabled;  // files dropped onto the web view
  bool developer_tools;    // only ever on in debug builds
  bool javascript_enabled;
  bool link_preview;
  bool zoom_hotkeys_enabled;
  bool browser_extensions;
  bool incognito;
  // Whether a page the view has left stays alive in memory, ready for the history's "back". The
  // window never goes back to the dashboard through the history: it loads it anew. A kept
  // page, a platform page with its media and scripts or an earlier dashboard, would stay
  // resident for as long as the learner stays away, for nothing. A "back" within the platform
  // loads its page again instead.
  bool keeps_left_pages;
  // What the web view paints before the page's first frame, as "#rrggbb": the page's own
  // ground, so that a start shows no white flash before the dark start-up screen.
  std::string_view background;
  // The theme follows the system and the web view keeps its own user agent; there is no
  // parent window, proxy or extra browser argument, so none is modelled.
};

WindowConfig main_window_config();

// The three kinds of origin that the page's policy names besides its own.
inline constexpr char kIconOrigin[] = "https://cdnjs.cloudflare.com";
inline constexpr char kAvatarOrigin[] = "https://ui-avatars.com";

// Directive name -> its sources, in the order they are written. The directives form an
// unordered set: the order in which they are delivered carries no meaning.
using SecurityPolicy = std::map<std::string, std::vector<std::string>>;

// The page's content security policy. `platform_base_url` is the platform's scheme and host
// (with an optional port), without a path or trailing slash; it is used as the platform origin.
SecurityPolicy content_security_policy(std::string_view platform_base_url);

// The policy as a header value: directives joined by "; ", each written "name source source...".
// `extra_script_sources` (script digests) are appended, in order, to "script-src" only.
std::string render_security_policy(const SecurityPolicy& policy,
                                   std::span<const std::string_view> extra_script_sources = {});

// The folders the local-file scheme may serve from, as the shell's path variables.
inline constexpr std::string_view kLocalFileScope[] = {"$APPDATA/**", "$RESOURCE/**"};

// The start of the failure for a file that cannot be opened; "<path>: <cause>" follows.
inline constexpr char kCannotOpenPrefix[] = "Cannot open ";

// The real path of `requested` when it names an existing regular file whose fully resolved path
// (after "..", "." and every symbolic link) lies below the resolved path of one of
// `allowed_roots`. A relative `requested` is refused, as are roots that do not exist.
Result<std::filesystem::path> resolve_scoped_file(
    const std::filesystem::path& requested,
    const std::vector<std::filesystem::path>& allowed_roots);

// The permission grant of the packed page. It applies only to the window "main" and only while
// that window shows a document served from the page scheme; the caller checks both before
// asking is_granted. The program's own commands are not subject to it.
//
// Facilities and their granted actions:
//   "app":       "name", "identifier", "version", "shell_version"
//   "event":     "emit", "emit_to", "listen", "unlisten"
//   "image":     "from_bytes", "from_path", "rgba", "size"
//   "menu":      "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
//                "popup", "create_default", "set_as_app_menu", "set_as_window_menu", "text",
//                "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked",
//                "set_checked", "set_icon"
//   "path":      "resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
//                "basename", "is_absolute"
//   "resources": "close"
//   "tray":      "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
//                "set_title", "set_visible", "set_icon_as_template",
//                "set_show_menu_on_left_click"
//   "webview":   "get_all", "position", "size", "toggle_devtools" (a no-op while the window's
//                developer tools are off)
//   "window":    the queries "get_all", "scale_factor", "inner_position", "outer_position",
//                "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
//                "is_focused", "is_decorated", "is_resizable", "is_maximizable",
//                "is_minimizable", "is_closable", "is_visible", "title", "current_monitor",
//                "primary_monitor", "monitor_from_point", "available_monitors", "theme",
//                and the one change "toggle_maximize". Every other window action ("set_title",
//                "set_size", "close", "maximize", "minimize", ...) is refused.
struct FacilityGrant {
  std::string_view facility;
  std::span<const std::string_view> actions;
};

std::span<const FacilityGrant> permission_grant();

bool is_granted(std::string_view facility, std::string_view action);

}  // namespace korvel
