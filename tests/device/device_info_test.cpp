#include "device/device_info.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DeviceInfoTest, JsonAndDiagnosticFormsEscapeTheSameWay) {
  struct Case {
    DeviceInfo info;
    const char* json;
    const char* diagnostic;
  } cases[] = {
      {{"abc-123", "desktop", "Debian GNU/Linux 12", "1.0.0"},
       R"({"device_id":"abc-123","device_type":"desktop","os":"Debian GNU/Linux 12","app_version":"1.0.0"})",
       R"(DeviceInfo { device_id: "abc-123", device_type: "desktop", os: "Debian GNU/Linux 12", app_version: "1.0.0" })"},
      {{"a\"b\\c\n\t", "desktop", "Darwin ", "1.0.0"},
       R"({"device_id":"a\"b\\c\n\t","device_type":"desktop","os":"Darwin ","app_version":"1.0.0"})",
       R"(DeviceInfo { device_id: "a\"b\\c\n\t", device_type: "desktop", os: "Darwin ", app_version: "1.0.0" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(device_info_to_json(c.info), c.json);
    EXPECT_EQ(device_info_debug_string(c.info), c.diagnostic);
  }
}

TEST(DeviceInfoTest, BytesThatAreNotUtf8DoNotBreakTheForms) {
  DeviceInfo info{"id", "desktop", "Bad \xff os", "1.0.0"};
  EXPECT_EQ(device_info_to_json(info),
            "{\"device_id\":\"id\",\"device_type\":\"desktop\",\"os\":\"Bad \xef\xbf\xbd os\","
            "\"app_version\":\"1.0.0\"}");
  EXPECT_NE(device_info_debug_string(info).find("os: \"Bad \xef\xbf\xbd os\""), std::string::npos);
}

}  // namespace
}  // namespace korvel
