#pragma once

#include <string>

namespace korvel {

// The status as the platform messages show it: the code, a space and its standard reason
// phrase ("404 Not Found"), or "<unknown status code>" for a code without a registered phrase.
std::string http_status_text(long code);

}  // namespace korvel
