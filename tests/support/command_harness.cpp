#include "support/command_harness.h"

#include <future>

#include "commands/command_call.h"

namespace korvel::testing {

const DeviceInfo CommandHarness::kDevice{"device-from-state", "desktop", "Debian GNU/Linux 12",
                                         "1.0.0"};

CommandHarness::CommandHarness(std::string base_url)
    : base_url_(std::move(base_url)), window_(std::make_shared<RecordingWindow>()) {
  context_ = new_context();
  dispatcher_ = std::make_unique<CommandDispatcher>(context_);
}

CommandHarness::~CommandHarness() = default;

std::shared_ptr<CommandContext> CommandHarness::new_context() const {
  auto context = std::make_shared<CommandContext>();
  context->state = AppState::create(base_url_);
  context->state->device_info.with([](std::optional<DeviceInfo>& slot) { slot = kDevice; });
  context->windows = std::make_shared<SingleWindowLookup>(window_);
  context->http.connect_timeout = std::chrono::milliseconds(1000);
  context->http.total_timeout = std::chrono::milliseconds(1000);
  context->out = lines_.sink();
  return context;
}

void CommandHarness::restart() {
  dispatcher_.reset();
  Clock clock = context_->clock;
  context_ = new_context();
  context_->clock = std::move(clock);
  dispatcher_ = std::make_unique<CommandDispatcher>(context_);
}

std::optional<Result<std::string>> CommandHarness::call(const std::string& name,
                                                        const std::string& arguments_json) {
  // Only the name is escaped; the arguments are spliced in as they are, so malformed JSON reaches
  // the reader.
  return call_text(R"({"cmd":)" + nlohmann::json(name).dump() + R"(,"args":)" + arguments_json +
                   "}");
}

std::optional<Result<std::string>> CommandHarness::call_text(const std::string& call_json) {
  // Read as the page's bridge reads it.
  Result<CommandCall> call = read_command_call(call_json);
  if (!call) {
    return Result<std::string>(call.failure());
  }
  // The callback shares the promise, which therefore outlives this function if get() returns while
  // set_value() is still finishing.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  if (!dispatcher_->dispatch(call->name, std::move(call->arguments),
                             [answer](Result<std::string> reply) { answer->set_value(reply); })) {
    return std::nullopt;
  }
  return future.get();
}

void CommandHarness::remove_main_window() {
  context_->windows = std::make_shared<SingleWindowLookup>(nullptr);
}

}  // namespace korvel::testing
