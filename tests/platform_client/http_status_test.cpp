#include "platform_client/http_status.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(HttpStatusTextTest, CodeThenStandardReasonPhrase) {
  static const struct {
    long code;
    const char* text;
  } cases[] = {
      {100, "100 Continue"},
      {101, "101 Switching Protocols"},
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {204, "204 No Content"},
      {207, "207 Multi-Status"},
      {208, "208 Already Reported"},
      {226, "226 IM Used"},
      {300, "300 Multiple Choices"},
      {302, "302 Found"},
      {307, "307 Temporary Redirect"},
      {308, "308 Permanent Redirect"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {407, "407 Proxy Authentication Required"},
      {413, "413 Payload Too Large"},
      {414, "414 URI Too Long"},
      {416, "416 Range Not Satisfiable"},
      {418, "418 I'm a teapot"},
      {421, "421 Misdirected Request"},
      {422, "422 Unprocessable Entity"},
      {429, "429 Too Many Requests"},
      {431, "431 Request Header Fields Too Large"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {505, "505 HTTP Version Not Supported"},
      {508, "508 Loop Detected"},
      {511, "511 Network Authentication Required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_status_text(c.code), c.text) << "code " << c.code;
  }
}

TEST(HttpStatusTextTest, UnregisteredCodesAreUnknown) {
  // Gaps inside the registered ranges as well as codes past them.
  for (long code : {199L, 209L, 306L, 309L, 419L, 427L, 430L, 450L, 509L, 512L, 599L, 999L}) {
    EXPECT_EQ(http_status_text(code), std::to_string(code) + " <unknown status code>")
        << "code " << code;
  }
}

}  // namespace
}  // namespace korvel
