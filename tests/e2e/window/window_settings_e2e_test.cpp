#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/screen_pixels.h"
#include "support/virtual_display.h"

// Last: Xlib defines macros (Status, None) that clash with names in the headers above.
#include <gdk/gdkx.h>

namespace korvel::testing {
namespace {

GtkWindow* main_window(AppHarness& harness) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(harness.app().shell().main_web_view())));
}

// Runs a tool to its end while the event loop goes on, as the window must answer the X server
// meanwhile. Returns its exit status, or -1.
int run_tool(AppHarness& harness, const std::vector<std::string>& argv) {
  const pid_t pid = spawn_process(argv);
  if (pid <= 0) {
    return -1;
  }
  int status = 0;
  const bool ended = harness.wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::seconds(30));
  if (!ended) {
    stop_process(pid);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string xid_of(GtkWindow* window) {
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

// A maximised main window with the dashboard, under a window manager, holding the focus.
struct MaximisedWindow {
  WindowManager window_manager;
  AppHarness harness;

  bool ready() {
    if (!harness.wait_for_dashboard()) {
      return false;
    }
    GtkWindow* window = main_window(harness);
    return harness.wait_until([&] { return gtk_window_is_maximized(window); }) &&
           run_tool(harness, {"xdotool", "windowactivate", "--sync", xid_of(window)}) == 0 &&
           harness.wait_until([&] { return gtk_window_is_active(window); });
  }
};

TEST(WindowSettingsTest, ARestoredWindowIsCentredAtItsDefaultSize) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  GtkWindow* window = main_window(harness);
  int screen_width = 0, screen_height = 0;
  gdk_window_get_geometry(gdk_get_default_root_window(), nullptr, nullptr, &screen_width,
                          &screen_height);

  gtk_window_unmaximize(window);
  int width = 0, height = 0;
  ASSERT_TRUE(harness.wait_until([&] {
    gtk_window_get_size(window, &width, &height);
    return !gtk_window_is_maximized(window) && width == 1600 && height == 1000;
  })) << width
      << "x" << height;
  harness.pump(std::chrono::milliseconds(300));
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  // GTK centres the window's own area; the window manager then hangs its frame around it, so
  // the centre may lie off by up to the frame's thickness, but no more.
  const int centre_x = x + width / 2;
  const int centre_y = y + height / 2;
  EXPECT_LE(std::abs(centre_x - screen_width / 2), frame.width - width) << centre_x;
  EXPECT_LE(std::abs(centre_y - screen_height / 2), frame.height - height) << centre_y;
  EXPECT_GE(frame.x, 0);
  EXPECT_GE(frame.y, 0);
}

// What the page shows at its current zoom: the view's zoom level and the page's width in CSS
// pixels, which shrinks as the page is zoomed in.
struct PageScale {
  double zoom = 0;
  int css_width = 0;
  bool operator==(const PageScale&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageScale& scale) {
  return out << "zoom " << scale.zoom << ", width " << scale.css_width;
}

PageScale page_scale(AppHarness& harness) {
  auto width = harness.run_page_script("return window.innerWidth;");
  EXPECT_TRUE(width.ok()) << width.error();
  return {webkit_web_view_get_zoom_level(harness.app().shell().main_web_view()),
          width.ok() ? std::stoi(*width) : -1};
}

TEST(WindowSettingsTest, ZoomShortcutsChangeNothing) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  GtkWindow* window = main_window(harness);
  WebKitWebView* view = harness.app().shell().main_web_view();
  // Counts what reaches the page, so that a shortcut that never arrived cannot pass.
  ASSERT_TRUE(harness
                  .run_page_script(R"JS(
    window.__ctrlKeys = 0; window.__ctrlWheels = 0;
    addEventListener("keydown", (e) => { if (e.ctrlKey && e.key !== "Control") ++window.__ctrlKeys; }, true);
    addEventListener("wheel", (e) => { if (e.ctrlKey) ++window.__ctrlWheels; },
                     { capture: true, passive: true });
    return true;)JS")
                  .ok());
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  const std::string over_page_x = std::to_string(x + 800);
  const std::string over_page_y = std::to_string(y + 500);

  struct Case {
    const char* what;
    double zoom_before;  // set on the view first, so that a reset to 1 would show
    std::vector<std::string> tool;
    const char* counter;
  } cases[] = {
      {"ctrl+plus",
       1.0,
       {"xdotool", "key", "--clearmodifiers", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add"},
       "__ctrlKeys"},
      {"ctrl+minus",
       1.0,
       {"xdotool", "key", "--clearmodifiers", "ctrl+minus", "ctrl+KP_Subtract"},
       "__ctrlKeys"},
      {"ctrl+0", 1.5, {"xdotool", "key", "--clearmodifiers", "ctrl+0", "ctrl+KP_0"}, "__ctrlKeys"},
      {"ctrl+wheel up",
       1.0,
       {"xdotool", "mousemove", over_page_x, over_page_y, "keydown", "ctrl", "click", "--repeat",
        "3", "--delay", "50", "4", "keyup", "ctrl"},
       "__ctrlWheels"},
      {"ctrl+wheel down",
       1.0,
       {"xdotool", "mousemove", over_page_x, over_page_y, "keydown", "ctrl", "click", "--repeat",
        "3", "--delay", "50", "5", "keyup", "ctrl"},
       "__ctrlWheels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    webkit_web_view_set_zoom_level(view, c.zoom_before);
    harness.pump(std::chrono::milliseconds(200));
    const PageScale before = page_scale(harness);
    auto counted_before = harness.run_page_script(std::string("return window.") + c.counter + ";");
    ASSERT_TRUE(counted_before.ok()) << counted_before.error();
    ASSERT_EQ(run_tool(harness, c.tool), 0);
    harness.pump(std::chrono::milliseconds(500));
    auto counted_after = harness.run_page_script(std::string("return window.") + c.counter + ";");
    ASSERT_TRUE(counted_after.ok()) << counted_after.error();
    EXPECT_GT(std::stoi(*counted_after), std::stoi(*counted_before)) << "nothing reached the page";
    EXPECT_EQ(page_scale(harness), before);
  }
  webkit_web_view_set_zoom_level(view, 1.0);
}

// A file that would show itself if the web view ever loaded it.
constexpr char kDroppedPage[] = "<!doctype html><title>dropped</title><p>DROPPED FILE 42</p>";

// Whether the main window still shows the packed page, untouched by the file.
void expect_still_the_packed_page(AppHarness& harness) {
  EXPECT_EQ(std::string(webkit_web_view_get_uri(harness.app().shell().main_web_view())),
            "korvel://localhost/");
  auto shown = harness.run_page_script(
      "return [document.title, document.querySelector('.dashboard-container') !== null,"
      " document.body.innerText.includes('DROPPED FILE 42')];");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(nlohmann::json::parse(*shown), nlohmann::json::parse(R"(["Korvel", true, false])"));
}

TEST(WindowSettingsTest, TheViewNeverLoadsALocalFile) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto dropped = harness.home().path() / "dropped.html";
  write_file(dropped, kDroppedPage);
  // A load of the file's address is what a drop on the bare web view turns into.
  ASSERT_TRUE(harness.load("file://" + dropped.string()));
  harness.pump(std::chrono::milliseconds(300));
  expect_still_the_packed_page(harness);
}

// Another program that offers a file by drag and drop, and says what happens to the drag.
constexpr char kDragSource[] = R"PY(
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
uri = sys.argv[1]
window = Gtk.Window(title="drag source")
window.set_keep_above(True)
window.set_default_size(200, 200)
window.move(40, 40)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                    [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                    Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE)
def on_data(widget, context, data, info, time):
    print("data-requested", flush=True)
    data.set_uris([uri])
box.connect("drag-data-get", on_data)
box.connect("drag-begin", lambda *a: print("drag-begin", flush=True))
box.connect("drag-end", lambda *a: print("drag-end", flush=True))
def on_map(widget, event):
    x, y = widget.get_window().get_origin()[1:]
    print("at", x, y, flush=True)
window.connect("map-event", on_map)
window.show_all()
Gtk.main()
)PY";

TEST(WindowSettingsTest, AFileDraggedInFromAnotherProgramOpensNothing) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  const auto dropped = harness.home().path() / "dropped.html";
  write_file(dropped, kDroppedPage);
  const auto script = harness.home().path() / "drag_source.py";
  write_file(script, kDragSource);
  const auto log = harness.home().path() / "drag_source.log";
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(log_fd, 0);
  const pid_t source =
      spawn_process({"/usr/bin/python3", script.string(), "file://" + dropped.string()}, log_fd);
  ::close(log_fd);
  ASSERT_GT(source, 0);
  int source_x = 0, source_y = 0;
  const bool shown = harness.wait_until(
      [&] { return std::sscanf(read_file(log).c_str(), "at %d %d", &source_x, &source_y) == 2; });
  if (!shown) {
    stop_process(source);
    FAIL() << "the drag source did not show: " << read_file(log);
  }
  harness.pump(std::chrono::milliseconds(300));

  // Press on the source, move in steps onto the middle of the page and let go there.
  const auto at = [](int x, int y) {
    return std::vector<std::string>{std::to_string(x), std::to_string(y)};
  };
  std::vector<std::string> drag = {"xdotool", "mousemove"};
  for (const auto& part : at(source_x + 100, source_y + 100))
    drag.push_back(part);
  drag.insert(drag.end(), {"sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
  for (int step = 1; step <= 8; ++step) {
    drag.push_back("mousemove");
    for (const auto& part : at(source_x + 100 + step * 100, source_y + 100 + step * 60)) {
      drag.push_back(part);
    }
    drag.insert(drag.end(), {"sleep", "0.15"});
  }
  drag.insert(drag.end(), {"sleep", "0.5", "mouseup", "1", "sleep", "0.5"});
  const int dragged = run_tool(harness, drag);
  harness.pump(std::chrono::milliseconds(800));
  stop_process(source);
  ASSERT_EQ(dragged, 0);

  const std::string events = read_file(log);
  // The drag really happened and ended over the window...
  EXPECT_NE(events.find("drag-begin"), std::string::npos) << events;
  EXPECT_NE(events.find("drag-end"), std::string::npos) << events;
  // ...but nobody asked the source for the file, and the page is still there.
  EXPECT_EQ(events.find("data-requested"), std::string::npos) << events;
  expect_still_the_packed_page(harness);
}

TEST(WindowSettingsTest, TheWindowCarriesTheTablesFlags) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  GtkWindow* window = main_window(harness);
  WebKitWebView* view = harness.app().shell().main_web_view();
  auto answers = harness.run_page_script(R"JS(
    const q = (action) => invoke("plugin:window|" + action);
    await invoke("plugin:webview|toggle_devtools");
    return [await q("is_decorated"), await q("is_resizable"), await q("is_closable"),
            await q("is_fullscreen"), await q("is_focused"), await q("is_visible"),
            await q("is_maximized")];
  )JS");
  ASSERT_TRUE(answers.ok()) << answers.error();
  EXPECT_EQ(*answers, "[true,true,true,false,true,true,true]");
  harness.pump(std::chrono::milliseconds(300));

  // As the window manager holds the window: not above, below, stuck or full screen.
  const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window)));
  struct Flag {
    const char* name;
    GdkWindowState bit;
  } absent[] = {{"above", GDK_WINDOW_STATE_ABOVE},
                {"below", GDK_WINDOW_STATE_BELOW},
                {"sticky", GDK_WINDOW_STATE_STICKY},
                {"fullscreen", GDK_WINDOW_STATE_FULLSCREEN}};
  for (const auto& flag : absent) {
    EXPECT_EQ(state & flag.bit, 0) << flag.name;
  }
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(window));
  EXPECT_FALSE(webkit_web_context_is_ephemeral(webkit_web_view_get_context(view)));
  EXPECT_TRUE(webkit_settings_get_enable_javascript(webkit_web_view_get_settings(view)));
#ifdef NDEBUG
  // Release builds: the page's toggle opened no inspector, and none can be opened.
  EXPECT_EQ(webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)), nullptr);
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
#endif
}

// A page the window has left is not kept alive for the history's "back": going back builds it
// anew (its document is loaded again, not shown as it was kept in memory).
TEST(WindowSettingsTest, GoingBackBuildsTheLeftPageAnew) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The title tells how the page came to be shown the last time.
  harness.platform().answer(200, "OK",
                            "<!doctype html><title>new</title><script>addEventListener('pageshow',"
                            " (e) => { document.title = e.persisted ? 'kept' : 'built'; });"
                            "</script><p>A course page",
                            "text/html");
  const std::string base = harness.platform().base_url();
  WebKitWebView* view = harness.app().shell().main_web_view();
  const auto title_is = [&](const std::string& wanted) {
    return harness.wait_until([&] {
      const char* title = webkit_web_view_get_title(view);
      return title != nullptr && wanted == title;
    });
  };
  ASSERT_TRUE(harness.load(base + "/course"));
  ASSERT_TRUE(title_is("built"));
  ASSERT_TRUE(harness.load(base + "/lesson"));
  ASSERT_TRUE(title_is("built"));
  ASSERT_TRUE(webkit_web_view_can_go_back(view));
  webkit_web_view_go_back(view);
  ASSERT_TRUE(harness.wait_until(
      [&] { return std::string(webkit_web_view_get_uri(view)) == base + "/course"; }));
  harness.pump(std::chrono::milliseconds(500));
  const char* title = webkit_web_view_get_title(view);
  EXPECT_STREQ(title, "built") << "the course page came back as it was kept in memory";
}

// The way back, as the learner takes it: real key presses and mouse buttons from the X server
// into the window, through the history of two platform pages and home to the dashboard.
TEST(WindowSettingsTest, KeysAndMouseButtonsMoveThroughTheHistoryAndHome) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  // A platform page without a link home, which takes Alt+Left for itself as some pages do.
  harness.platform().answer(200, "OK",
                            "<!doctype html><title>course</title><input autofocus>"
                            "<script>addEventListener('keydown', (e) => { if (e.altKey) "
                            "e.preventDefault(); });</script><p>A course page",
                            "text/html");
  const std::string base = harness.platform().base_url();
  WebKitWebView* view = harness.app().shell().main_web_view();
  GtkWindow* window = main_window(harness);
  ASSERT_TRUE(harness.load(base + "/course"));
  ASSERT_TRUE(harness.load(base + "/lesson"));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
  const std::vector<std::string> over_page = {"mousemove", std::to_string(x + 800),
                                              std::to_string(y + 500)};
  const auto key = [](const char* keys) {
    return std::vector<std::string>{"xdotool", "key", "--clearmodifiers", keys};
  };
  const auto button = [&](const char* number) {
    std::vector<std::string> tool = {"xdotool"};
    tool.insert(tool.end(), over_page.begin(), over_page.end());
    tool.insert(tool.end(), {"click", number});
    return tool;
  };
  const std::string dashboard = "korvel://localhost/";
  struct Step {
    const char* what;
    std::vector<std::string> tool;
    std::string address;  // where the view is afterwards
  } steps[] = {
      {"alt+Left", key("alt+Left"), base + "/course"},
      {"forward button", button("9"), base + "/lesson"},
      {"back button", button("8"), base + "/course"},
      {"alt+Right", key("alt+Right"), base + "/lesson"},
      {"alt+Home", key("alt+Home"), dashboard},
      // Not the way back: with Ctrl as well, or a plain Left, nothing moves.
      {"ctrl+alt+Left", key("ctrl+alt+Left"), dashboard},
      {"Left", key("Left"), dashboard},
      {"alt+Left from the dashboard", key("alt+Left"), base + "/lesson"},
      // A keyboard's own keys for the same.
      {"Back key", key("XF86Back"), base + "/course"},
      {"Forward key", key("XF86Forward"), base + "/lesson"},
      {"Home page key", key("XF86HomePage"), dashboard},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string before = webkit_web_view_get_uri(view);
    ASSERT_EQ(run_tool(harness, step.tool), 0);
    const auto address = [&] { return std::string(webkit_web_view_get_uri(view)); };
    // The dashboard's start-up takes the return marker out of its address.
    const bool arrived = harness.wait_until(
        [&] { return address() == step.address && !webkit_web_view_is_loading(view); },
        std::chrono::seconds(10));
    harness.pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(arrived) << "from " << before << " to " << address();
    EXPECT_EQ(address(), step.address);
    if (step.address == dashboard && before != dashboard) {
      ASSERT_TRUE(harness.wait_for_dashboard());
      // Loaded anew with the return marker, as the dashboard's own way back loads it.
      auto loaded_as =
          harness.run_page_script("return performance.getEntriesByType('navigation')[0].name;");
      ASSERT_TRUE(loaded_as.ok()) << loaded_as.error();
      EXPECT_EQ(nlohmann::json::parse(*loaded_as), "korvel://localhost/?return=true");
    }
  }
}

// The share of the screen in white, as a page without a background of its own shows on the
// engine's default canvas, and in the near-black of the dashboard's dark ground.
struct Canvas {
  double white = 0;
  double dark = 0;
};

Canvas canvas_on_screen(AppHarness& harness) {
  harness.pump(std::chrono::milliseconds(1000));  // the new document's first frames
  ScreenReader screen;
  EXPECT_TRUE(screen.ok());
  const std::vector<Rgb> pixels = screen.sample_rows(60);
  Canvas canvas;
  for (const Rgb& pixel : pixels) {
    canvas.white += (pixel.r >= 250 && pixel.g >= 250 && pixel.b >= 250) ? 1 : 0;
    canvas.dark += (pixel.r < 40 && pixel.g < 40 && pixel.b < 60) ? 1 : 0;
  }
  if (!pixels.empty()) {
    canvas.white /= static_cast<double>(pixels.size());
    canvas.dark /= static_cast<double>(pixels.size());
  }
  return canvas;
}

// Each page on its own canvas: a platform page that sets no background is drawn on white, as
// everywhere on the web, while the dashboard and the failure page keep their dark ground.
TEST(WindowSettingsTest, OnlyTheProgramsOwnPagesAreDrawnOnTheDarkGround) {
  MaximisedWindow fixture;
  ASSERT_TRUE(fixture.ready());
  AppHarness& harness = fixture.harness;
  harness.platform().answer(
      200, "OK", "<!doctype html><title>plain</title><p>A page that sets no colours", "text/html");
  const std::string base = harness.platform().base_url();
  WebKitWebView* view = harness.app().shell().main_web_view();
  struct Step {
    const char* what;
    std::function<bool()> go;
    bool on_white;
  } steps[] = {
      {"the dashboard", [&] { return true; }, false},
      {"a platform page without a background", [&] { return harness.load(base + "/course"); },
       true},
      {"the dashboard again",
       [&] {
         return harness.load("korvel://localhost/?return=true") && harness.wait_for_dashboard();
       },
       false},
      {"the failure page",
       [&] {
         harness.close_platform();
         return harness.load(base + "/lesson") && harness.wait_until([&] {
           return std::string(webkit_web_view_get_uri(view))
               .starts_with("korvel://localhost/offline.html");
         });
       },
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.go());
    const Canvas canvas = canvas_on_screen(harness);
    if (step.on_white) {
      EXPECT_GT(canvas.white, 0.8) << "dark share " << canvas.dark;
    } else {
      EXPECT_LT(canvas.white, 0.05);
      EXPECT_GT(canvas.dark, 0.3);
    }
  }
}

}  // namespace
}  // namespace korvel::testing
