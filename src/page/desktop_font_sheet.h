#pragma once

#include <string>
#include <string_view>

namespace korvel {

// The packed page's style sheet takes its body font from this custom property when it is set
// and falls back to its stack of system-font families otherwise. On a desktop where none of
// those families exists the engine would look for each one in vain at the first layout, which
// costs the dashboard's first frame about a tenth of a second; naming the desktop's own
// interface font, which is what the stack stands for on every other system, costs nothing.
inline constexpr char kSystemFontProperty[] = "--system-ui-font";

// A user style sheet that sets kSystemFontProperty to `family` (any text: quoted and escaped as
// a CSS string) before the generic sans-serif family. Empty when `family` is empty.
std::string desktop_font_style_sheet(std::string_view family);

}  // namespace korvel
