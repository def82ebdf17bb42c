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
// to load `failed_uri` for `reason`: the program's failure page, whatever the address, so that
// the learner always has a way back. None where the engine keeps its own handling: no reason (a
// load cancelled, replaced or refused by a policy, which is no failure of the network) or a
// failure of the failure page itself.
std::optional<std::string> failure_page_instead_of(std::string_view failed_uri,
                                                   std::optional<LoadFailureReason> reason);

}  // namespace korvel
