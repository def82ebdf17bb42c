#include "device/os_label.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

struct MacosCase {
  const char* product_version;
  const char* system_name;
  const char* expected;
};

TEST(MacosOsLabel, NamesTheReleaseFromMajorAndMinor) {
  static const MacosCase cases[] = {
      {"15.0.1", "Darwin", "macOS Sequoia 15.0.1"},
      {"14.5", "Darwin", "macOS Sonoma 14.5"},
      {"13.6.7", "Darwin", "macOS Ventura 13.6.7"},
      {"12.7.6", "Darwin", "macOS Monterey 12.7.6"},
      {"11.7.10", "Darwin", "macOS Big Sur 11.7.10"},
      {"10.15.7", "Darwin", "macOS Catalina 10.15.7"},
      {"10.14", "Darwin", "macOS Mojave 10.14"},
      {"10.13.6", "Darwin", "macOS 10.13.6"},
      {"10.16", "Darwin", "macOS 10.16"},
      {"26.0", "Darwin", "macOS 26.0"},
      {"9.8", "Darwin", "macOS 9.8"},
      // Fewer than two parts: the system name stands in for the release name.
      {"11", "Darwin", "Darwin 11"},
      {"", "Darwin", "Darwin "},
      {"11", "", "Unknown 11"},
      {"", "", "Unknown "},
      // Only the first two parts count, so the system name is not used here.
      {"11.", "", "macOS Big Sur 11."},
      // A part that is not a decimal integer counts as 0.
      {"x.15", "Darwin", "macOS x.15"},
      {"10.x", "Darwin", "macOS 10.x"},
      {"10.15x", "Darwin", "macOS 10.15x"},
      {"15a.1", "Darwin", "macOS 15a.1"},
      {" 15.1", "Darwin", "macOS  15.1"},
      {".15", "Darwin", "macOS .15"},
      {"4294967311.0", "Darwin", "macOS 4294967311.0"},  // 2^32 + 15 must not wrap to 15
      {"+15.0", "Darwin", "macOS Sequoia +15.0"},
      {"-15.0", "Darwin", "macOS -15.0"},
      {"+-15.0", "Darwin", "macOS +-15.0"},
  };
  for (const MacosCase& c : cases) {
    SCOPED_TRACE(std::string("product version \"") + c.product_version + "\", system name \"" +
                 c.system_name + "\"");
    EXPECT_EQ(macos_os_label(c.product_version, c.system_name), c.expected);
  }
}

struct LinuxCase {
  const char* label;
  std::optional<std::string> os_release;
  const char* expected;
};

TEST(LinuxOsLabel, JoinsNameAndVersionIdOrFallsBackToTheKernel) {
  static const LinuxCase cases[] = {
      {"a full file, quoted",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
       "NAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\n"
       "VERSION=\"12 (bookworm)\"\n"
       "VERSION_CODENAME=bookworm\n"
       "ID=debian\n"
       "HOME_URL=\"https://www.debian.org/\"\n",
       "Debian GNU/Linux 12"},
      {"unquoted values, no final newline", "NAME=Fedora\nVERSION_ID=39", "Fedora 39"},
      {"single quotes keep backslashes and double quotes",
       "NAME='Example \"Linux\" \\n'\nVERSION_ID='1.2'\n", "Example \"Linux\" \\n 1.2"},
      {"escapes in double quotes", "NAME=\"A \\\"quoted\\\" \\\\ \\$name \\`x\\`\"\nVERSION_ID=3\n",
       "A \"quoted\" \\ $name `x` 3"},
      {"an unknown escape keeps its backslash", "NAME=\"C:\\dos\"\nVERSION_ID=1\n", "C:\\dos 1"},
      {"backslash escapes in plain text", "NAME=Plain\\ Linux\nVERSION_ID=7\n", "Plain Linux 7"},
      {"quoted and plain pieces run together", "NAME=Open'SUSE'\" Leap\"\nVERSION_ID=15.5\n",
       "OpenSUSE Leap 15.5"},
      {"comments, blank lines, indentation and CRLF",
       "# NAME=\"Commented Out\"\n\n   \n  NAME=\"Indented\"  \r\n\t# "
       "VERSION_ID=9\nVERSION_ID=2\r\n",
       "Indented 2"},
      {"keys that end in NAME are other keys",
       "PRETTY_NAME=\"Pretty\"\nMY_NAME=Mine\nNAME=Real\nVERSION_ID=5\n", "Real 5"},
      {"the later assignment wins", "NAME=First\nNAME=Second\nVERSION_ID=1\n", "Second 1"},
      {"lines without an assignment are skipped", "garbage line\nNAME=Kept\nVERSION_ID=4\n",
       "Kept 4"},
      {"an unterminated quote discards that assignment", "NAME=Good\nNAME=\"Broken\nVERSION_ID=8\n",
       "Good 8"},
      {"a control character discards that assignment",
       "NAME=Good\nNAME=\"Bad\rX-Injected: 1\"\nVERSION_ID=\"8\x1b[2J\"\n", "Good"},
      {"a tab or DEL is a control character too", "NAME=\"Tab\tbed\"\nNAME='Del\x7f'\n",
       "Linux 6.1.0-18-amd64"},
      {"no VERSION_ID gives the name alone", "NAME=\"Arch Linux\"\nID=arch\n", "Arch Linux"},
      {"an empty VERSION_ID gives the name alone", "NAME=Rolling\nVERSION_ID=\"\"\n", "Rolling"},
      {"no file", std::nullopt, "Linux 6.1.0-18-amd64"},
      {"an empty file", "", "Linux 6.1.0-18-amd64"},
      {"no NAME, only VERSION_ID", "VERSION_ID=12\nID=debian\n", "Linux 6.1.0-18-amd64"},
      {"only PRETTY_NAME", "PRETTY_NAME=\"Debian\"\n", "Linux 6.1.0-18-amd64"},
      {"an empty NAME", "NAME=\"\"\nVERSION_ID=12\n", "Linux 6.1.0-18-amd64"},
  };
  for (const LinuxCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<std::string_view> text;
    if (c.os_release) {
      text = *c.os_release;
    }
    EXPECT_EQ(linux_os_label(text, "Linux", "6.1.0-18-amd64"), c.expected);
  }
}

TEST(LinuxOsLabel, NamesAnUnreportedKernelUnknown) {
  EXPECT_EQ(linux_os_label(std::nullopt, "", "6.1.0"), "Unknown 6.1.0");
}

}  // namespace
}  // namespace korvel
