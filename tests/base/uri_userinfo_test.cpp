#include "base/uri_userinfo.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(MaskUriUserinfoTest, UserInformationOfEveryAddressIsMaskedTheRestKept) {
  static const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"no address here, mail me@example.org", "no address here, mail me@example.org"},
      {"http://10.0.0.1:3128", "http://10.0.0.1:3128"},
      {"http://alice:secret@10.0.0.1:3128", "http://***@10.0.0.1:3128"},
      {"Unsupported proxy syntax in 'http://alice:p@ss@127.0.0.1:8080'",
       "Unsupported proxy syntax in 'http://***@127.0.0.1:8080'"},
      {"Invalid proxy URI \"http://us er:pw@host:1\": bad",
       "Invalid proxy URI \"http://***@host:1\": bad"},
      {"http://us%20er:p%40ss@h", "http://***@h"},
      {"socks5h://u:p/s?s#w@[::1]:1080/", "socks5h://***@[::1]:1080/"},
      {"two: http://a:b@h1 and https://c:d@h2/x", "two: http://***@h1 and https://***@h2/x"},
      {"http://h/path@x", "http://***@x"},  // a path with "@" loses its start, never a secret
      {"<http://a:b@h>\nnext http://h2", "<http://***@h>\nnext http://h2"},
      {"line one http://h\nmail me@x", "line one http://h\nmail me@x"},
      {"://a:b@h", "://a:b@h"},  // no scheme: no address
      {"HTTP://A:B@H", "HTTP://***@H"},
      {"http://@h", "http://***@h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_uri_userinfo(c.text), c.expected);
  }
}

}  // namespace
}  // namespace korvel
