#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvel::gtk {

// The installed family of the desktop's interface font (the toolkit's font setting, with an
// alias such as "Sans" resolved by fontconfig to the family it stands for); empty when there is
// no such setting or fontconfig finds nothing.
std::string desktop_font_family();

// Gives the packed page the desktop's interface font as its system font, before its first
// layout. Nothing is added when the family is unknown: the page keeps its own stack.
void add_desktop_font_sheet(WebKitUserContentManager* manager);

}  // namespace korvel::gtk
