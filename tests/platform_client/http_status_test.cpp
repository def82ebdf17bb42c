#include "platform_client/http_status.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(HttpStatusTextTest, CodeThenStandardReasonPhrase) {
  // Not the whole table again: the rows where a lookup goes wrong. The first and the last entry
  // (a search that stops one short), a code just past a gap in its hundred (226 after 208, 451
  // after 431), the one phrase with a quote in it, and 200, the answer every exchange hopes for.
  static const struct {
    long code;
    const char* text;
  } cases[] = {
      {100, "100 Continue"},
      {200, "200 OK"},
      {226, "226 IM Used"},
      {418, "418 I'm a teapot"},
      {451, "451 Unavailable For Legal Reasons"},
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
