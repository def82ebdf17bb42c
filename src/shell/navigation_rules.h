#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "page/failure_page.h"

namespace korvel {

// Whether a navigation to `uri` is refused in every frame and in new windows alike: a load of a
// local file through the "file" scheme, whatever asks for it (a dropped file, a link, a script).
// The program's own local-file scheme, with its scope check, is the only way to local files.
bool is_refused_navigation(std::string_view uri);

// The address the view loads instead of the engine's own error page when its main frame failed
// to load `failed_uri`: the program's failure page, for a page of the platform at `base_url`
// that failed for `reason`. None where the engine keeps its own handling: no reason (a load
// cancelled, replaced or refused by a policy, which is no failure of the network) or an address
// off the platform.
std::optional<std::string> failure_page_instead_of(std::string_view failed_uri,
                                                   std::string_view base_url,
                                                   std::optional<LoadFailureReason> reason);

}  // namespace korvel
