// The native side of the page's random days: the product's command layer (the ordered dispatcher,
// the time store, the sync with its ledger) on a data folder given as the one argument, with the
// platform on a loopback server inside this process. Each line on standard input is one bridge
// call with what the day does around it:
//   {"cmd": name, "args": {...}, "now": unix seconds, "server_up": bool, "disk_full": bool}
// Each call runs to its end before the next line is read, so the caller decides the order in
// which calls take effect. Each answer is one line:
//   {"reply": {"ok": true, "value": ...} | {"ok": false, "error": text},
//    "accepted_seconds": seconds the platform accepted during the call, "lines": printed lines}
// "disk_full" makes every file write of the call fail as a full disk does (the file size limit is
// zero for it), reads still work. A killed program leaves the folder as it was last written; the
// next one reads it from there.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_call.h"
#include "commands/command_context.h"
#include "commands/ordered_command_dispatcher.h"
#include "support/line_collector.h"
#include "support/loopback_server.h"

namespace korvel {
namespace {

using nlohmann::json;

constexpr char kBulkUpdate[] = "/zarn/bulk-time-update";
const DeviceInfo kDevice{"0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10", "desktop", "Debian GNU/Linux 12",
                         "1.0.0"};

// The soft limit only: it can be raised again up to the hard one without any privilege.
void set_file_size_limit(rlim_t limit, rlim_t hard) {
  rlimit value{limit, hard};
  if (::setrlimit(RLIMIT_FSIZE, &value) != 0) {
    std::perror("setrlimit");
    std::exit(2);
  }
}

// Seconds in the bulk updates received since `from`, all answered with success while the platform
// is up.
std::uint64_t reported_seconds(const std::vector<testing::RecordedRequest>& requests,
                               std::size_t from) {
  std::uint64_t seconds = 0;
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].target != kBulkUpdate) {
      continue;
    }
    const json body = json::parse(requests[i].body);
    for (const json& session : body.at("sessions")) {
      seconds += session.at("duration").get<std::uint64_t>();
    }
  }
  return seconds;
}

int run(const std::filesystem::path& folder) {
  // A write past the limit fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ::getrlimit(RLIMIT_FSIZE, &original);

  testing::LoopbackServer server;
  testing::LineCollector lines;
  std::uint64_t now = 0;
  auto context = std::make_shared<CommandContext>();
  context->state = AppState::create(server.base_url());
  context->state->device_info.with([](std::optional<DeviceInfo>& slot) { slot = kDevice; });
  context->store = TimeStore([folder]() -> Result<std::filesystem::path> { return folder; });
  context->http.connect_timeout = std::chrono::seconds(5);
  context->http.total_timeout = std::chrono::seconds(5);
  context->clock = [&now] { return now; };
  context->out = lines.sink();
  OrderedCommandDispatcher dispatcher(context);

  std::string text;
  while (std::getline(std::cin, text)) {
    const json line = json::parse(text);
    now = line.at("now").get<std::uint64_t>();
    if (line.value("server_up", true)) {
      server.answer(200, "OK", "");
    } else {
      server.answer(503, "Service Unavailable", "down for maintenance");
    }
    const std::size_t requests_before = server.requests().size();
    const std::size_t lines_before = lines.lines().size();
    const bool server_up = line.value("server_up", true);
    const bool disk_full = line.value("disk_full", false);

    json reply;
    Result<CommandCall> call = read_command_call(
        json{{"cmd", line.at("cmd")}, {"args", line.value("args", json::object())}}.dump());
    if (!call) {
      reply = {{"ok", false}, {"error", call.error()}};
    } else {
      if (disk_full) {
        set_file_size_limit(0, original.rlim_max);
      }
      std::promise<Result<std::string>> answer;
      const bool known =
          dispatcher.dispatch(call->name, std::move(call->arguments),
                              [&answer](Result<std::string> result) { answer.set_value(result); });
      if (!known) {
        reply = {{"ok", false}, {"error", "Unknown command: " + call->name}};
      } else {
        Result<std::string> result = answer.get_future().get();
        reply = result ? json{{"ok", true}, {"value", json::parse(result.value())}}
                       : json{{"ok", false}, {"error", result.error()}};
      }
      if (disk_full) {
        set_file_size_limit(original.rlim_cur, original.rlim_max);
      }
    }
    const auto printed = lines.lines();
    json printed_now = json::array();
    for (std::size_t i = lines_before; i < printed.size(); ++i) {
      printed_now.push_back(printed[i]);
    }
    std::cout << json{{"reply", reply},
                      {"accepted_seconds",
                       server_up ? reported_seconds(server.requests(), requests_before) : 0},
                      {"lines", printed_now}}
                     .dump()
              << std::endl;
  }
  return 0;
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_pipe <data folder>\n";
    return 2;
  }
  return korvel::run(argv[1]);
}
