/*
 * Turns the toolkit's font setting into a user style sheet for the packed page. The family is cut
 * out of the setting, matched by fontconfig against the installed fonts and put into the sheet. An
 * empty string stands for "no family" along the way.
 */
#include "platform/gtk/desktop_font.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include "page/desktop_font_sheet.h"
#include "platform/gtk/packed_page_pattern.h"

namespace korvel::gtk {
namespace {

// The family fontconfig would draw `requested` with: the engine names a family found only when
// it is the installed family itself, so an alias handed over as it stands would be looked for
// in vain.
std::string installed_family(const char* requested) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(requested));
  // Both substitutions must come before the match: the first applies the configured aliases, the
  // second fills in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    // `name` points into `match`, so it is copied before the match is destroyed.
    family = reinterpret_cast<const char*>(name);
  }
  if (match != nullptr) {
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

std::string desktop_font_family() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return {};
  }
  gchar* font_name = nullptr;
  g_object_get(settings, "gtk-font-name", &font_name, nullptr);
  if (font_name == nullptr) {
    return {};
  }
  // The setting also holds style and size: "Cantarell Bold 11" gives the family "Cantarell". The
  // family string belongs to the description, which is therefore freed only after the lookup.
  PangoFontDescription* description = pango_font_description_from_string(font_name);
  g_free(font_name);
  const char* family = pango_font_description_get_family(description);
  std::string installed = family != nullptr ? installed_family(family) : std::string();
  pango_font_description_free(description);
  return installed;
}

void add_desktop_font_sheet(WebKitUserContentManager* manager) {
  const std::string sheet = desktop_font_style_sheet(desktop_font_family());
  if (sheet.empty()) {
    return;
  }
  const std::string pattern = packed_page_pattern();
  const char* allow_list[] = {pattern.c_str(), nullptr};
  WebKitUserStyleSheet* style_sheet =
      webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, allow_list, nullptr);
  // The manager keeps its own reference, so ours is dropped right after.
  webkit_user_content_manager_add_style_sheet(manager, style_sheet);
  webkit_user_style_sheet_unref(style_sheet);
}

}  // namespace korvel::gtk
