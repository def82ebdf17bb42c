#include "device/machine_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace korvel {
namespace {

// A made-up listing in the shape `ioreg -rd1 -c IOPlatformExpertDevice` prints, with the line
// under test put where the UUID usually stands, among the other properties.
std::string ioreg_listing(const std::string& uuid_line) {
  return "+-o ExampleBook16,1  <class IOPlatformExpertDevice, id 0x10000020f, registered, "
         "matched, active, busy 0 (1283 ms), retain 34>\n"
         "    {\n"
         "      \"IOPolledInterface\" = \"SMCPolledInterface is not serializable\"\n"
         "      \"compatible\" = <\"ExampleBook16,1\">\n"
         "      \"version\" = <\"1.0\">\n"
         "      \"board-id\" = <\"Board-5C1E7A0B93D2F468\">\n"
         "      \"IOInterruptSpecifiers\" = (<0900000005000000>)\n"
         "      \"platform-feature\" = <0200000000000000>\n"
         "      \"serial-number\" = <4d3132000000000000000000005a584a32313041424344313200000000>\n"
         "      \"IOInterruptControllers\" = (\"io-apic-0\")\n" +
         uuid_line +
         "      \"IOPlatformSerialNumber\" = \"ZXJ210ABCD12\"\n"
         "      \"IOBusyInterest\" = \"IOCommand is not serializable\"\n"
         "      \"model\" = <\"ExampleBook16,1\">\n"
         "      \"manufacturer\" = <\"Example Computer Co.\">\n"
         "      \"product-name\" = <\"ExampleBook16,1\">\n"
         "      \"clock-frequency\" = <0084d717>\n"
         "      \"IOPlatformArgs\" = <00000000c0a1560100000000000000000000000000000000>\n"
         "      \"name\" = <\"/\">\n"
         "      \"IOConsoleSecurityInterest\" = \"IOCommand is not serializable\"\n"
         "    }\n"
         "\n";
}

struct ListingCase {
  const char* label;
  std::string listing;
  std::optional<std::string> expected;  // nullopt: the parser must fail
};

TEST(ParseIoregPlatformUuid, FindsTheUuidLineOnly) {
  static const ListingCase cases[] = {
      {"upper case as listed",
       ioreg_listing("      \"IOPlatformUUID\" = \"9F2C41D7-3B8A-4E65-A1C0-5D7E8B2F9034\"\n"),
       "9F2C41D7-3B8A-4E65-A1C0-5D7E8B2F9034"},
      {"mixed case kept as is",
       ioreg_listing("      \"IOPlatformUUID\" = \"9f2C41d7-3B8a-4e65-A1c0-5d7E8b2F9034\"\n"),
       "9f2C41d7-3B8a-4e65-A1c0-5d7E8b2F9034"},
      {"tree bars and tabs before the key",
       ioreg_listing("  | |\t\"IOPlatformUUID\"=\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"\n"),
       "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
      {"a longer key before the real one",
       ioreg_listing("      \"IOPlatformUUIDx\" = \"11111111-1111-1111-1111-111111111111\"\n"
                     "      \"IOPlatformUUID\" = \"22222222-2222-4222-8222-222222222222\"\n"),
       "22222222-2222-4222-8222-222222222222"},
      {"last line without a newline",
       "    {\n      \"IOPlatformUUID\" = \"3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B\"",
       "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"},
      {"no IOPlatformUUID line", ioreg_listing(""), std::nullopt},
      {"empty output", "", std::nullopt},
      {"only a similar key",
       ioreg_listing("      \"IOPlatformUUIDx\" = \"11111111-1111-1111-1111-111111111111\"\n"),
       std::nullopt},
      {"the key without its quotes",
       ioreg_listing("      IOPlatformUUID = \"11111111-1111-1111-1111-111111111111\"\n"),
       std::nullopt},
      {"the name as another property's value",
       ioreg_listing("      \"IOPlatformName\" = \"IOPlatformUUID\"\n"), std::nullopt},
      {"a value that is not a string",
       ioreg_listing("      \"IOPlatformUUID\" = <9f2c41d73b8a4e65a1c05d7e8b2f9034>\n"),
       std::nullopt},
      {"an unterminated value", ioreg_listing("      \"IOPlatformUUID\" = \"9F2C41D7-3B8A-4E65\n"),
       std::nullopt},
      {"an empty value", ioreg_listing("      \"IOPlatformUUID\" = \"\"\n"), std::nullopt},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    Result<std::string> uuid = parse_ioreg_platform_uuid(c.listing);
    if (c.expected) {
      ASSERT_TRUE(uuid.ok()) << uuid.error();
      EXPECT_EQ(uuid.value(), *c.expected);
    } else {
      EXPECT_FALSE(uuid.ok()) << "parsed as " << uuid.value();
    }
  }
}

#if !defined(__APPLE__)

bool is_lowercase_uuid(const std::string& text) {
  if (text.size() != 36) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    bool ok = dash_position ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::string strip_dashes(std::string text) {
  std::erase(text, '-');
  return text;
}

TEST(LinuxMachineId, IsAStableLowercaseUuidThatHidesTheMachineId) {
  std::ifstream file("/etc/machine-id");
  std::ostringstream content;
  content << file.rdbuf();
  std::string raw = content.str();
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == ' ')) {
    raw.pop_back();
  }
  if (!file.good() || raw.size() != 32) {
    GTEST_SKIP() << "this system has no initialised /etc/machine-id to derive an identifier from";
  }

  Result<std::string> first = linux_machine_id();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(is_lowercase_uuid(first.value())) << first.value();
  EXPECT_NE(strip_dashes(first.value()), raw) << "the machine ID itself must not be reported";

  Result<std::string> second = linux_machine_id();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), first.value());
}

#endif

}  // namespace
}  // namespace korvel
