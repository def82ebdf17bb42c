#pragma once

#include <string>

#include "support/loopback_server.h"

namespace korvel::testing {

// Checks a request to the platform as it reached the server: POST to `target`, the six device
// headers of the test device "dev-1" in their order, and of the client's own headers only Host
// (equal to `host`), Accept and Content-Length (equal to the body's size).
void expect_platform_request(const RecordedRequest& request, const std::string& target,
                             const std::string& host);

}  // namespace korvel::testing
