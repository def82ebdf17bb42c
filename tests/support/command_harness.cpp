#include "support/command_harness.h"

#include <future>

namespace korvel::testing {

const DeviceInfo CommandHarness::kDevice{"device-from-state", "desktop", "Debian GNU/Linux 12",
                                         "1.0.0"};

CommandHarness::CommandHarness(std::string base_url)
    : window_(std::make_shared<RecordingWindow>()), context_(std::make_shared<CommandContext>()) {
  context_->state = AppState::create(std::move(base_url));
  context_->state->device_info.with([](std::optional<DeviceInfo>& slot) { slot = kDevice; });
  context_->windows = std::make_shared<SingleWindowLookup>(window_);
  context_->http.connect_timeout = std::chrono::milliseconds(1000);
  context_->http.total_timeout = std::chrono::milliseconds(1000);
  context_->out = lines_.sink();
  dispatcher_ = std::make_unique<CommandDispatcher>(context_);
}

std::optional<Result<std::string>> CommandHarness::call(const std::string& name,
                                                        const std::string& arguments_json) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  if (!dispatcher_->dispatch(name, arguments_json,
                             [answer](Result<std::string> reply) { answer->set_value(reply); })) {
    return std::nullopt;
  }
  return future.get();
}

void CommandHarness::remove_main_window() {
  context_->windows = std::make_shared<SingleWindowLookup>(nullptr);
}

}  // namespace korvel::testing
