#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/scoped_variable.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// The desktop's default browser for web addresses, as the desktop records it: an XDG desktop
// entry in `data_home` and the default in `config_home`'s mimeapps.list. It is a stand-in that
// writes each address it is given on a line of `opened`.
void install_stand_in_browser(const std::filesystem::path& config_home,
                              const std::filesystem::path& data_home,
                              const std::filesystem::path& opened) {
  const auto program = config_home / "stand-in-browser";
  std::filesystem::create_directories(config_home);
  write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const auto applications = data_home / "applications";
  std::filesystem::create_directories(applications);
  write_file(applications / "stand-in-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + program.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  write_file(config_home / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n"
             "x-scheme-handler/https=stand-in-browser.desktop\n");
}

std::string opened_addresses(const std::filesystem::path& opened) {
  return std::filesystem::exists(opened) ? read_file(opened) : "";
}

// A page that the pointer cannot miss: the whole view is the one element that is clicked.
std::string page_with(const std::string& element) {
  return "<!doctype html><html><body style=\"margin:0\">" + element + "</body></html>";
}
constexpr char kCoversTheView[] = "style=\"position:fixed;inset:0;display:block;background:#ddd\"";

std::string current_uri(AppHarness& harness) {
  const char* uri = webkit_web_view_get_uri(harness.app().shell().main_web_view());
  return uri ? uri : "";
}

// A link or a script that asks for a new window opens one where it belongs: a platform address
// in the window, any other web address in the desktop's default browser with nothing but the
// address, and nothing at all without the learner's click.
TEST(NewWindowTest, OpensWhereTheAddressBelongsOnlyWhenTheLearnerClicks) {
  // The configuration folder is read once the toolkit starts, the data folder's applications
  // when the first address is handed on: the harness's own home holds them then.
  TempHome desktop;
  ScopedVariable config("XDG_CONFIG_HOME", (desktop.path() / ".config").string());
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto opened = desktop.path() / "opened.txt";
  install_stand_in_browser(desktop.path() / ".config", harness.home().path() / ".local" / "share",
                           opened);
  const std::string base = harness.platform().base_url();
  LoopbackServer other_site;
  const std::string elsewhere =
      "http://localhost:" + std::to_string(other_site.port()) + "/live-class?room=7";

  enum class Expect { kInTheWindow, kInTheBrowser, kNothing };
  const struct {
    const char* label;
    std::string element;
    bool click;
    std::string address;
    Expect expect;
  } cases[] = {
      {"a link with a target to a platform page",
       "<a href=\"" + base + "/receipt\" target=\"_blank\" " + kCoversTheView + ">receipt</a>",
       true, base + "/receipt", Expect::kInTheWindow},
      {"a link with a target to another site",
       "<a href=\"" + elsewhere + "\" target=\"_blank\" " + kCoversTheView + ">live class</a>",
       true, elsewhere, Expect::kInTheBrowser},
      {"window.open of another site on a click",
       "<div onclick=\"window.open('" + elsewhere + "')\" " + kCoversTheView + ">video</div>", true,
       elsewhere, Expect::kInTheBrowser},
      {"window.open of another site without a click",
       "<div " + std::string(kCoversTheView) + "></div><script>setTimeout(() => window.open('" +
           elsewhere + "'), 100);</script>",
       false, elsewhere, Expect::kNothing},
      {"window.open of a platform page without a click",
       "<div " + std::string(kCoversTheView) + "></div><script>setTimeout(() => window.open('" +
           base + "/receipt'), 100);</script>",
       false, base + "/receipt", Expect::kNothing},
      {"a link with a target to a local file",
       "<a href=\"file:///etc/hostname\" target=\"_blank\" " + std::string(kCoversTheView) +
           ">file</a>",
       true, "file:///etc/hostname", Expect::kNothing},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string page = base + "/page-" + std::to_string(++row);
    harness.platform().answer(200, "OK", page_with(c.element), "text/html; charset=utf-8");
    ASSERT_TRUE(harness.load(page));
    const std::size_t platform_requests = harness.platform().requests().size();
    const std::string opened_before = opened_addresses(opened);
    if (c.click) {
      // A real click of the learner's, on the middle of the screen that the window covers.
      ASSERT_EQ(std::system("xdotool mousemove 900 600 click 1"), 0);
    }
    switch (c.expect) {
      case Expect::kInTheWindow:
        EXPECT_TRUE(harness.wait_until([&] { return current_uri(harness) == c.address; }, 10s))
            << current_uri(harness);
        break;
      case Expect::kInTheBrowser:
        EXPECT_TRUE(harness.wait_until(
            [&] { return opened_addresses(opened) == opened_before + c.address + "\n"; }, 10s))
            << opened_addresses(opened);
        break;
      case Expect::kNothing:
        harness.pump(1500ms);
        break;
    }
    harness.pump(300ms);
    if (c.expect != Expect::kInTheBrowser) {
      EXPECT_EQ(opened_addresses(opened), opened_before);
    }
    if (c.expect != Expect::kInTheWindow) {
      EXPECT_EQ(current_uri(harness), page);
      EXPECT_EQ(harness.platform().requests().size(), platform_requests);
    }
    // The view itself never went to the other site.
    EXPECT_TRUE(other_site.requests().empty());
  }
}

}  // namespace
}  // namespace korvel::testing
