#pragma once

namespace korvel {

// The end of the rejection of a facility or action the shell does not offer, after its name
// ("window.<action>", "path.<action>" or the facility alone).
inline constexpr char kNotSupportedEnding[] = " is not supported";

}  // namespace korvel
