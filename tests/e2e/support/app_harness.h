#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "base/result.h"
#include "support/line_collector.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace korvel::testing {

// The platform port that the packed page was built for: 0 (any free port) for the product page,
// whose platform addresses point elsewhere; the fixed port of its base URL for the test page.
#ifdef KORVEL_PAGE_PLATFORM_PORT
inline constexpr std::uint16_t kPagePlatformPort = KORVEL_PAGE_PLATFORM_PORT;
#else
inline constexpr std::uint16_t kPagePlatformPort = 0;
#endif

// The application built through the library as the product builds it, but with a temporary
// home and a loopback platform server; it renders as the product does on this machine. The test
// drives the event loop.
class AppHarness {
 public:
  // `adjust` may change the settings before the application is built.
  explicit AppHarness(const std::function<void(ApplicationSettings&)>& adjust = {});
  ~AppHarness();

  // Runs `body` as the body of an async function in the page's own world and waits for it.
  // The result is the returned value as JSON text; a throw or rejection is the failure.
  // `invoke(cmd, args)` is available to the body: a command call through the page's bridge.
  Result<std::string> run_page_script(const std::string& body,
                                      std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Runs the event loop until `done` holds or `limit` passes; returns whether it held.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Runs the event loop for `duration`.
  void pump(std::chrono::milliseconds duration);
  // Waits until the dashboard has rendered and the device information has come back.
  bool wait_for_dashboard();
  // In a fresh home: waits, after the dashboard, until its time tracker has stored its first
  // record, so that what a test writes to that file afterwards is not overwritten by it.
  bool wait_for_first_time_record();
  // Shows `url` in the main window and waits until it has loaded.
  bool load(const std::string& url);

  Application& app() { return *app_; }
  // REQUIRES: the platform is open (not between close_platform() and reopen_platform()).
  LoopbackServer& platform() { return *platform_; }
  // Takes the platform's server away: its port refuses connections, as a server that is down.
  void close_platform();
  // A fresh server on the same port, answering 200 OK again.
  void reopen_platform();
  TempHome& home() { return home_; }
  Lines lines() const { return lines_.lines(); }

 private:
  TempHome home_;
  std::optional<LoopbackServer> platform_{std::in_place, kPagePlatformPort};
  std::uint16_t platform_port_ = 0;  // kept for reopen_platform()
  LineCollector lines_;
  std::unique_ptr<Application> app_;
};

}  // namespace korvel::testing
