#include "page/desktop_font_sheet.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DesktopFontStyleSheet, NamesTheFamilyAsOneCssString) {
  const struct {
    const char* family;
    const char* expected;
  } cases[] = {
      {"Cantarell", R"(:root{--system-ui-font:"Cantarell",sans-serif})"},
      {"DejaVu Sans", R"(:root{--system-ui-font:"DejaVu Sans",sans-serif})"},
      // A name cannot end the string and add rules of its own.
      {R"(x"}body{display:none)", R"(:root{--system-ui-font:"x\"}body{display:none",sans-serif})"},
      {R"(back\slash)", R"(:root{--system-ui-font:"back\\slash",sans-serif})"},
      {"line\nbreak", R"(:root{--system-ui-font:"line\a break",sans-serif})"},
      {"tab\there\x7f", R"(:root{--system-ui-font:"tab\9 here\7f ",sans-serif})"},
      {"Noto Sans CJK 日本", R"(:root{--system-ui-font:"Noto Sans CJK 日本",sans-serif})"},
      // No family known: no sheet, and the page keeps its own stack.
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(desktop_font_style_sheet(c.family), c.expected);
  }
}

}  // namespace
}  // namespace korvel
