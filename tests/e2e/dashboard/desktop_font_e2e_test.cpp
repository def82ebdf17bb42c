#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/app_harness.h"

namespace korvel::testing {
namespace {

// The desktop's interface font for the length of a test, restored after it.
class DesktopFont {
 public:
  explicit DesktopFont(const char* name) {
    gtk_init_check(nullptr, nullptr);  // the settings exist once the toolkit is up
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &previous_, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-font-name", name, nullptr);
  }
  ~DesktopFont() {
    if (previous_ != nullptr) {
      g_object_set(gtk_settings_get_default(), "gtk-font-name", previous_, nullptr);
    }
    g_free(previous_);
  }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  gchar* previous_ = nullptr;
};

constexpr char kBodyFont[] = R"JS(
  return [getComputedStyle(document.body).fontFamily,
          getComputedStyle(document.documentElement).getPropertyValue("--system-ui-font")];
)JS";

// The dashboard is drawn in the desktop's interface font, named by its installed family (an
// alias resolved), which the engine finds at once instead of looking for the style sheet's other
// families in vain.
TEST(DesktopFontTest, TheDashboardUsesTheDesktopsInterfaceFont) {
  const struct {
    const char* desktop_font;
    const char* family;
  } cases[] = {
      {"DejaVu Serif 11", "DejaVu Serif"},
      {"Monospace 10", "DejaVu Sans Mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop_font);
    DesktopFont font(c.desktop_font);
    AppHarness harness;
    ASSERT_TRUE(harness.wait_for_dashboard());
    auto seen = harness.run_page_script(kBodyFont);
    ASSERT_TRUE(seen.ok()) << seen.error();
    const auto values = nlohmann::json::parse(seen.value());
    EXPECT_EQ(values[0], std::string("\"") + c.family + "\", sans-serif");
  }
}

// A platform page is the platform's own: the desktop's font is given to the packed page alone.
TEST(DesktopFontTest, APlatformPageIsNotGivenTheFont) {
  DesktopFont font("DejaVu Serif 11");
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  harness.platform().answer(
      200, "OK", "<!doctype html><html><body style=\"font-family:serif\">x</body></html>",
      "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(harness.platform().base_url() + "/courses/"));
  auto seen = harness.run_page_script(kBodyFont);
  ASSERT_TRUE(seen.ok()) << seen.error();
  const auto values = nlohmann::json::parse(seen.value());
  EXPECT_EQ(values[0], "serif");
  EXPECT_EQ(values[1], "");
}

}  // namespace
}  // namespace korvel::testing
