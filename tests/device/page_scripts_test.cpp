#include "device/page_scripts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace korvel {
namespace {

constexpr char kPlatform[] = "http://127.0.0.1:8080";

// The text between `prefix` and the first `end` after it; "" when the prefix is missing.
std::string between(const std::string& text, const std::string& prefix, const std::string& end) {
  const std::size_t start = text.find(prefix);
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t from = start + prefix.size();
  const std::size_t to = text.find(end, from);
  return to == std::string::npos ? "" : text.substr(from, to - from);
}

DeviceInfo device_with_id(std::string id) {
  return DeviceInfo{std::move(id), "desktop", "Debian GNU/Linux 12", "1.0.0"};
}

// device_info_to_json never fails (bytes that are not UTF-8 become U+FFFD), so the "{}" fallback
// of the builder cannot be reached from here; what can be checked is that every identifier ends
// up as a literal that both JSON and JavaScript read back as the same record.
TEST(DeviceInjectionScriptTest, EmbedsTheDeviceRecordAsASafeLiteral) {
  static const struct {
    const char* label;
    std::string device_id;
    std::string read_back;  // the identifier as the page sees it
  } cases[] = {
      {"plain", "0b7c3a52-1f1e-4c2a-9d47-3a1e2b4c5d6e", "0b7c3a52-1f1e-4c2a-9d47-3a1e2b4c5d6e"},
      {"quotes and backslash", "a\"b'c\\d", "a\"b'c\\d"},
      {"closing script tag", "</script><script>alert(1)</script>",
       "</script><script>alert(1)</script>"},
      {"line and paragraph separators", "x\u2028y\u2029z", "x\u2028y\u2029z"},
      {"control characters", "a\nb\tc", "a\nb\tc"},
      {"non-ASCII", "g\u00e9r\u00e4t", "g\u00e9r\u00e4t"},
      {"invalid UTF-8", "id\xff", "id\ufffd"},
      {"a slot name", "@PLATFORM_ORIGIN@", "@PLATFORM_ORIGIN@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string script = device_injection_script(device_with_id(c.device_id), kPlatform);

    const std::string literal = between(script, "const deviceInfo = ", ";\n");
    ASSERT_FALSE(literal.empty());
    const auto parsed = nlohmann::ordered_json::parse(literal, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << literal;
    EXPECT_EQ(parsed, device_info_to_ordered_json(device_with_id(c.read_back)));
    // The compact form of the record, byte for byte apart from the escapes below.
    EXPECT_EQ(parsed.dump(), device_info_to_json(device_with_id(c.read_back)));

    // JSON allows both separators raw; older JavaScript engines end a string literal at them.
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);
    EXPECT_EQ(script.find("</"), std::string::npos);

    // The identifier must not reach the platform origin's slot.
    EXPECT_EQ(between(script, "const platformOrigin = ", ";\n"), "\"http://127.0.0.1:8080\"");
  }
}

// The document's origin is compared with literals only, in the form the engine gives
// `location.origin`: a base URL written in another case or with its default port still matches,
// and one with no web origin matches no document (not even an opaque one, whose origin is "null").
TEST(DeviceInjectionScriptTest, ComparesTheDocumentsOriginWithLiterals) {
  static const struct {
    const char* base_url;
    const char* literal;
  } cases[] = {
      {"https://learn.korvel.example", R"("https://learn.korvel.example")"},
      {"http://127.0.0.1:40123", R"("http://127.0.0.1:40123")"},
      {"HTTPS://Learn.Example:443", R"("https://learn.example")"},
      {"http://learn.example:80", R"("http://learn.example")"},
      {"http://[::1]:8080", R"("http://[::1]:8080")"},
      {"http://a\"b", R"("http://a\"b")"},
      {"http://x<", R"("http://x<")"},
      {"ftp://learn.example", R"("no platform origin")"},
      {"null", R"("no platform origin")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    const std::string script = device_injection_script(device_with_id("id"), c.base_url);
    EXPECT_EQ(between(script, "const platformOrigin = ", ";\n"), c.literal);
    EXPECT_EQ(between(script, "if (documentOrigin !== ", ") {"),
              std::string(R"("korvel://localhost" && documentOrigin !== )") + c.literal);
  }
}

}  // namespace
}  // namespace korvel
