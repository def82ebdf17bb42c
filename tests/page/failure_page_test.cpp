#include "page/failure_page.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(FailurePageAddress, OnlyAddressesOfThePlatformOriginCount) {
  static const struct {
    const char* address;
    const char* base_url;
    bool on_platform;
  } cases[] = {
      {"https://learn.example/CertificateLevel?app=true", "https://learn.example", true},
      {"https://learn.example", "https://learn.example", true},
      {"https://learn.example?x=1", "https://learn.example", true},
      {"https://learn.example#top", "https://learn.example", true},
      {"HTTPS://Learn.Example/user", "https://learn.example", true},
      {"https://learn.example:443/user", "https://learn.example", true},
      {"https://learn.example/user", "https://learn.example:443", true},
      {"http://127.0.0.1:8080/exam?cat=2", "http://127.0.0.1:8080", true},
      {"http://[::1]:8080/x", "http://[::1]:8080", true},
      // Another scheme, host or port is another origin.
      {"http://learn.example/user", "https://learn.example", false},
      {"https://learn.example.evil.example/user", "https://learn.example", false},
      {"https://evil.example/https://learn.example", "https://learn.example", false},
      {"https://learn.example:8443/user", "https://learn.example", false},
      {"http://127.0.0.1:8081/", "http://127.0.0.1:8080", false},
      {"http://[::1]:8081/x", "http://[::1]:8080", false},
      // Credentials in front of the host, and addresses that are no web addresses.
      {"https://learn.example@evil.example/", "https://learn.example", false},
      {"korvel://localhost/?return=true", "https://learn.example", false},
      {"javascript:alert(1)", "https://learn.example", false},
      {"", "https://learn.example", false},
      {"https://learn.example/", "", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.address) + " on " + row.base_url);
    EXPECT_EQ(is_platform_address(row.address, row.base_url), row.on_platform);
  }
}

// The page's own address names the failed page by its origin and path; the query, with the
// device's identifier, token and app signature, rides in the fragment, kept for "Try again".
TEST(FailurePageAddress, TheFailedPathTravelsEscapedWithTheReasonAndTheQueryInTheFragment) {
  static const struct {
    const char* failed;
    LoadFailureReason reason;
    const char* expected;
  } cases[] = {
      {"https://learn.example/exam?cat=2&app=true", LoadFailureReason::kRefused,
       "korvel://localhost/offline.html"
       "?url=https%3A%2F%2Flearn.example%2Fexam&reason=refused#%3Fcat%3D2%26app%3Dtrue"},
      {"https://learn.example/CertificateLevel?app=true&token=t0k&device_id=dev-1"
       "&device_type=desktop&app_signature=sig",
       LoadFailureReason::kOffline,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2FCertificateLevel"
       "&reason=offline#%3Fapp%3Dtrue%26token%3Dt0k%26device_id%3Ddev-1"
       "%26device_type%3Ddesktop%26app_signature%3Dsig"},
      // Markup, quotes and spaces cannot leave the parameter; a fragment goes with the query.
      {"https://learn.example/a b\"<x>'#&reason=tls", LoadFailureReason::kOffline,
       "korvel://localhost/offline.html"
       "?url=https%3A%2F%2Flearn.example%2Fa%20b%22%3Cx%3E%27&reason=offline#%23%26reason%3Dtls"},
      {"https://learn.example/p?q#f", LoadFailureReason::kTls,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2Fp&reason=tls#%3Fq%23f"},
      {"https://learn.example/~user_1.-", LoadFailureReason::kNameNotFound,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2F~user_1.-&reason=name"},
      {"https://learn.example/\xC3\xA9", LoadFailureReason::kTimedOut,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2F%C3%A9&reason=timeout"},
      {"https://learn.example/", LoadFailureReason::kTls,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2F&reason=tls"},
      {"https://learn.example/", LoadFailureReason::kOther,
       "korvel://localhost/offline.html?url=https%3A%2F%2Flearn.example%2F&reason=other"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.failed);
    EXPECT_EQ(failure_page_address(row.failed, row.reason), row.expected);
  }
}

}  // namespace
}  // namespace korvel
