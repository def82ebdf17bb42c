// The shipped program behind a proxy variable that carries credentials, however it is written:
// the web engine's helpers, which read the variable themselves and print to the program's
// standard error, reach the proxy with exactly those credentials, and no byte the program or a
// helper prints carries a piece of them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_proxy.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// The icon style sheet is the one address the dashboard fetches at start that only the
// network helper asks for.
constexpr const char* kIconSheetHost = "cdnjs.cloudflare.com:443";

bool icon_sheet_requested_with(const LoopbackProxy& proxy, const std::string& authorization) {
  for (const ProxiedRequest& proxied : proxy.requests()) {
    if (proxied.request.method == "CONNECT" && proxied.request.target == kIconSheetHost &&
        proxied.request.header("Proxy-Authorization") == authorization) {
      return true;
    }
  }
  return false;
}

TEST(ProxyVariablesTest, TheWebEngineUsesTheCredentialsAndNoOutputCarriesThem) {
  const struct {
    const char* name;
    const char* credentials;    // before "@127.0.0.1:{port}"
    const char* authorization;  // Basic, of the user and password as the program reads them
  } cases[] = {
      {"percent-encoded", "al%20ice:p%40ss%2Fw", "Basic YWwgaWNlOnBAc3Mvdw=="},
      {"an unescaped slash in the password", "al ice:p/ss/w", "Basic YWwgaWNlOnAvc3Mvdw=="},
      {"an unescaped @ and : in the password", "al ice:p@ss:w", "Basic YWwgaWNlOnBAc3M6dw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoSessionBus no_bus;
    TempHome home;
    LoopbackProxy proxy;
    proxy.require_authorization(c.authorization);
    const std::string variable =
        std::string("http://") + c.credentials + "@127.0.0.1:" + std::to_string(proxy.port());
    auto program = ProgramProcess::spawn(
        {KORVEL_BINARY},
        {"http_proxy=" + variable, "https_proxy=" + variable, "G_MESSAGES_DEBUG=all"});
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!icon_sheet_requested_with(proxy, c.authorization) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(icon_sheet_requested_with(proxy, c.authorization))
        << "the web engine did not reach the proxy with the credentials";
    program->send_signal(SIGTERM);
    ASSERT_TRUE(program->wait_for_exit(10s).has_value()) << "the program did not end";

    const std::vector<std::string> lines = program->all_lines(10s);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      for (const char* secret : {"al ice", "al%20ice", "p@ss", "p%40ss", "p/ss", "ss/w", "ss%2Fw",
                                 "ss:w", "ss%3Aw", "YWwgaWNl"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
    std::cout << "[ " << c.name << " ] " << lines.size() << " lines read, the proxy saw "
              << proxy.requests().size() << " requests\n";
  }
}

}  // namespace
}  // namespace korvel::testing
