#include "bridge/page_message_bridge.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "commands/bridge_message_limits.h"
#include "commands/command_call.h"
#include "shell/builtin_facilities.h"

namespace korvel {
namespace {

constexpr char kMalformedMessage[] = "malformed bridge message";

// A page's reply object until it is answered. The engine's reply may only be used and let go on
// the main thread, while copies of this object travel through workers and queued jobs, any of
// which may be the last to go: the reply leaves with the answer's job on the main thread, and an
// unanswered one is sent there before this object goes.
class PendingAnswer : public std::enable_shared_from_this<PendingAnswer> {
 public:
  PendingAnswer(std::unique_ptr<PageReply> reply, std::shared_ptr<ShellThreads> threads)
      : reply_(std::move(reply)), threads_(std::move(threads)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (reply_ == nullptr || threads_->is_main_thread()) {
      return;
    }
    threads_->run_on_main_thread([reply = std::shared_ptr<PageReply>(std::move(reply_))] {});
  }

  // Any thread, once.
  void answer(Result<std::string> outcome) {
    if (threads_->is_main_thread()) {
      answer_here(std::move(outcome));
      return;
    }
    threads_->run_on_main_thread(
        [self = shared_from_this(), outcome = std::move(outcome)]() mutable {
          self->answer_here(std::move(outcome));
        });
  }

 private:
  void answer_here(Result<std::string> outcome) {
    if (reply_ != nullptr) {
      reply_->answer(std::move(outcome));
      reply_.reset();
    }
  }

  std::unique_ptr<PageReply> reply_;
  std::shared_ptr<ShellThreads> threads_;
};

struct ParsedEmit {
  std::string event;
  std::string payload_json;
};

struct EmitOutcome {
  std::optional<ParsedEmit> emit;  // none: malformed or dropped
  std::string dropped_line;        // why an emit over the limits was dropped
};

// The limits are checked before anything recursive meets the text.
EmitOutcome read_emit(std::string_view emit_json) {
  if (Status limits = check_event_emit_limits(emit_json); !limits) {
    return {std::nullopt, limits.error()};
  }
  auto emitted = parse_json_document(emit_json);
  if (!emitted || !emitted->value.is_object() || !emitted->value.contains("event") ||
      !emitted->value["event"].is_string()) {
    return {};
  }
  const nlohmann::json payload = emitted->value.value("payload", nlohmann::json());
  return {ParsedEmit{emitted->value["event"].get<std::string>(),
                     payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
          ""};
}

}  // namespace

struct PageMessageBridge::Shared {
  std::shared_ptr<OrderedCommandDispatcher> dispatcher;
  std::weak_ptr<FacilityWindow> window;
  std::shared_ptr<ShellThreads> threads;
  LineSink out;

  // Runs `job` now on the main thread, or queues it there from any other thread.
  void on_main_thread(std::function<void()> job) const {
    if (threads->is_main_thread()) {
      job();
    } else {
      threads->run_on_main_thread(std::move(job));
    }
  }

  template <typename Prepare, typename Finish>
  void prepare_then_finish(std::size_t message_size, Prepare prepare, Finish finish) const {
    if (message_size <= kMainThreadMessageBytes) {
      finish(prepare());
      return;
    }
    threads->run_on_worker_thread([prepare = std::move(prepare),
                                   finish = std::move(finish)]() mutable { finish(prepare()); });
  }

  // Runs after parsing, on the thread that parsed, possibly once the bridge or the main loop is
  // gone, so it uses only what it is given. `place` is the call's place in the record's write
  // order, taken when the message was received; a call that turns out to be no record write
  // gives it up at once, here, so that no later write waits for it.
  static void run_call(Result<CommandCall> call, const RecordWriteLane::Place& place,
                       const std::shared_ptr<PendingAnswer>& pending,
                       const std::shared_ptr<const Shared>& shared) {
    if (!call) {
      place.give_up();
      pending->answer(call.failure());
      return;
    }
    CommandCall& parsed = call.value();
    if (is_builtin_command(parsed.name)) {
      place.give_up();
      // The built-in facilities reach the window, so they run on the main thread.
      shared->on_main_thread([pending, parsed = std::move(parsed), window = shared->window] {
        pending->answer(run_builtin_command(parsed.name, parsed.arguments.value, window.lock()));
      });
      return;
    }
    // Dispatched from the thread that parsed: after the main loop has ended, a record write
    // received before still reaches the lane that the exit waits for.
    const bool taken = shared->dispatcher->dispatch(
        place, parsed.name, std::move(parsed.arguments),
        [pending](Result<std::string> outcome) { pending->answer(std::move(outcome)); });
    if (!taken) {
      pending->answer(failure(command_not_found_error(parsed.name)));
    }
  }

  void invoke(const PageMessage& call_json, std::unique_ptr<PageReply> reply,
              const std::shared_ptr<const Shared>& self) const {
    auto pending = std::make_shared<PendingAnswer>(std::move(reply), threads);
    // The order of the record's writes is the order of receipt: a large save parsed on a worker
    // must not be overtaken by a small one sent after it, nor overtake a small one sent before.
    const RecordWriteLane::Place place = dispatcher->receive();
    prepare_then_finish(
        call_json.text.size(), [call_json] { return read_command_call(call_json.text); },
        [place, pending, self](Result<CommandCall> call) {
          run_call(std::move(call), place, pending, self);
        });
  }

  void emit(const PageMessage& emit_json) const {
    prepare_then_finish(
        emit_json.text.size(), [emit_json] { return read_emit(emit_json.text); },
        [threads = threads, window = window, out = out](EmitOutcome outcome) {
          auto deliver = [window, out, outcome = std::move(outcome)] {
            if (!outcome.dropped_line.empty()) {
              out(outcome.dropped_line);
              return;
            }
            if (auto target = window.lock(); target && outcome.emit) {
              target->deliver_app_event(outcome.emit->event, outcome.emit->payload_json);
            }
          };
          if (threads->is_main_thread()) {
            deliver();
          } else {
            threads->run_on_main_thread(std::move(deliver));
          }
        });
  }
};

PageMessageBridge::PageMessageBridge(std::shared_ptr<OrderedCommandDispatcher> dispatcher,
                                     std::weak_ptr<FacilityWindow> window,
                                     std::shared_ptr<ShellThreads> threads, LineSink out)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(dispatcher), std::move(window), std::move(threads), std::move(out)})) {}

void PageMessageBridge::receive(std::optional<PageMessage> message,
                                std::unique_ptr<PageReply> reply) {
  if (!message) {
    reply->answer(failure(kMalformedMessage));
    return;
  }
  const std::string_view text = message->text;
  const std::size_t newline = text.find('\n');
  const std::string_view kind = text.substr(0, newline);
  const PageMessage body{message->owner, newline == std::string_view::npos
                                             ? std::string_view()
                                             : text.substr(newline + 1)};
  if (kind == "invoke") {
    shared_->invoke(body, std::move(reply), shared_);
  } else if (kind == "emit") {
    shared_->emit(body);
    reply->acknowledge();
  } else {
    reply->answer(failure(kMalformedMessage));
  }
}

}  // namespace korvel
