/*
 * Checks one recorded request: each header is either held to a value derived from the arguments
 * and the body, let through, or collected for a comparison with a fixed list.
 */
#include "support/platform_request.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace korvel::testing {

void expect_platform_request(const RecordedRequest& request, const std::string& target,
                             const std::string& host) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, target);
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& header : request.headers) {
    if (header.first == "Host") {
      EXPECT_EQ(header.second, host);
    } else if (header.first == "Content-Length") {
      EXPECT_EQ(header.second, std::to_string(request.body.size()));
    } else if (header.first != "Accept") {
      own.push_back(header);
    }
  }
  // Compared as a vector, so order and repeats count: a header that is missing, added, doubled or
  // moved fails the check.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-Device-ID", "dev-1"},
      {"X-Device-Type", "desktop"},
      {"X-Device-OS", "Debian GNU/Linux 12"},
      {"X-App-Version", "1.0.0"},
      {"X-Is-Zarn-App", "true"},
      {"Content-Type", "application/json"},
  };
  EXPECT_EQ(own, expected);
}

}  // namespace korvel::testing
