#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_document.h"
#include "base/output.h"
#include "bridge/page_reply.h"
#include "commands/ordered_command_dispatcher.h"
#include "shell/facility_window.h"
#include "shell/main_thread_jobs.h"

namespace korvel {

// One message of the packed page as the transport received it: "invoke\n" or "emit\n" and the
// call's JSON text. The text stays in the buffer it arrived in; `owner` keeps that alive.
struct PageMessage {
  std::shared_ptr<const char> owner;
  std::string_view text;
};

// What the bridge does with the packed page's messages, whichever engine carries them: the
// message kinds, the reading of calls and emits within their limits, the choice between the
// main thread and a worker, the built-in facilities, the command dispatch in the record's write
// order, and the answer on the main thread.
class PageMessageBridge {
 public:
  // `window`: the packed page's window, which the built-in facilities and emits reach. `out`
  // receives one line for each page event dropped at the limits.
  PageMessageBridge(std::shared_ptr<OrderedCommandDispatcher> dispatcher,
                    std::weak_ptr<FacilityWindow> window, std::shared_ptr<ShellThreads> threads,
                    LineSink out = stdout_sink());

  // A message received, on the main thread; none when the page sent something other than a
  // text. `reply` is answered once, and let go, on the main thread.
  void receive(std::optional<PageMessage> message, std::unique_ptr<PageReply> reply);

  // Messages this small are parsed on the main thread in well under a millisecond; larger ones
  // are parsed and written on a worker, so that they never stall the window.
  static constexpr std::size_t kMainThreadMessageBytes = 64 * 1024;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvel
