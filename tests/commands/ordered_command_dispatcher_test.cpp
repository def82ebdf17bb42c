/*
 * Checks the order in which calls that touch the stored record take effect. A call first gets a
 * place from receive() when its message arrives, and is later dispatched with that place and its
 * parsed arguments. Saves, loads and removals wait for the places taken before theirs, while other
 * commands go ahead. To make waiting visible, the tests hold back the first folder look-up or keep
 * a place undispatched, and check that a later answer is still missing after 200 milliseconds.
 */
#include "commands/ordered_command_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "support/command_harness.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using testing::TempHome;

// The duration also sets the end time and the total: 10 gives a session from 1 to 11 and a total
// of 10. Tests read the total back to tell which save was stored last.
std::string record_with(int duration) {
  return R"({"device_id":"d","sessions":[{"start_time":1,"end_time":)" +
         std::to_string(1 + duration) + R"(,"duration":)" + std::to_string(duration) +
         R"(}],"last_sync":0,"total_unsync_time":)" + std::to_string(duration) + "}";
}

// A command layer whose first look-up of the data folder waits until the test lets it go, so
// that the first record write is still under way when the next calls arrive.
class SlowFirstWrite {
 public:
  SlowFirstWrite() {
    auto context = std::make_shared<CommandContext>();
    context->state = AppState::create("http://127.0.0.1:9");
    const std::filesystem::path folder = home_.data_dir();
    // The look-up captures `this`, so it depends on this object staying where it is and on the
    // members it uses still being there.
    context->store = TimeStore([this, folder]() -> Result<std::filesystem::path> {
      bool first = false;
      {
        // The lock covers just the choice of who is first. Waiting while holding it would also
        // stop the later look-ups, and the tests could no longer tell a blocked folder from a call
        // kept in order.
        std::lock_guard lock(mutex_);
        first = !looked_up_;
        looked_up_ = true;
      }
      if (first) {
        // A promise gives out its future once and throws on a second request, which is why just
        // the first look-up may come here. If the release came earlier, the wait returns at once.
        release_.get_future().wait();
      }
      return folder;
    });
    dispatcher_ = std::make_shared<OrderedCommandDispatcher>(std::move(context));
  }

  // A call received now.
  std::future<Result<std::string>> call(const std::string& name, const std::string& arguments) {
    // The place is taken right here, so calls made through this method are ordered as the test
    // makes them.
    return call_received_at(dispatcher_->receive(), name, arguments);
  }

  // A call whose place in the order was taken when its message was received, dispatched once
  // its text has been read, maybe on another thread.
  std::future<Result<std::string>> call_received_at(const RecordWriteLane::Place& place,
                                                    const std::string& name,
                                                    const std::string& arguments) {
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    auto parsed = parse_json_document(arguments);
    // Not a fatal assertion, since those need a function that returns void and this one returns a
    // future.
    EXPECT_TRUE(parsed.ok());
    EXPECT_TRUE(dispatcher_->dispatch(
        place, name, std::move(parsed).value(),
        [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); }));
    return future;
  }

  OrderedCommandDispatcher& dispatcher() { return *dispatcher_; }

  // May be called once per object, as a promise cannot be set twice. Until then, waiting for the
  // first save's answer would not end.
  void release_first_write() { release_.set_value(); }
  std::filesystem::path record_path() const { return home_.data_dir() / "time_data.json"; }

 private:
  TempHome home_;
  std::mutex mutex_;
  bool looked_up_ = false;
  std::promise<void> release_;
  // Declared last and therefore destroyed first, before the folder, the mutex and the promise that
  // the look-up uses.
  std::shared_ptr<OrderedCommandDispatcher> dispatcher_;
};

TEST(OrderedCommandDispatcherTest, OnlyTheCommandsThatWriteOrLoadTheRecordKeepArrivalOrder) {
  std::vector<std::string_view> ordered;
  for (const CommandSpec& command : command_table()) {
    // The table itself says which commands keep their order. `sync_time_data` is not among them,
    // although it takes a record as its argument.
    if (command.order == CallOrder::kArrival) {
      ordered.push_back(command.name);
    }
  }
  EXPECT_EQ(ordered, (std::vector<std::string_view>{"save_local_time_data", "load_local_time_data",
                                                    "clear_local_storage"}));
}

// A dashboard back from a platform page loads the record while the last save of the page that
// left may still be on its way to the disk: the load reads what that save stored.
TEST(OrderedCommandDispatcherTest, ALoadReadsWhatTheWritesReceivedBeforeItStored) {
  SlowFirstWrite commands;
  auto save = commands.call("save_local_time_data", testing::time_data_arguments(record_with(10)));
  auto load = commands.call("load_local_time_data", "{}");
  // Only the first look-up is held back, and the save has it. A load that did not keep its place
  // would get the folder freely and answer within this time, so the timeout shows that it waits
  // for the save.
  EXPECT_EQ(load.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  commands.release_first_write();
  EXPECT_TRUE(save.get().ok());
  const Result<std::string> loaded = load.get();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // A load that overtook the save would have found no record to read.
  EXPECT_EQ(nlohmann::json::parse(*loaded)["total_unsync_time"], 10) << *loaded;
}

TEST(OrderedCommandDispatcherTest, RecordWritesLandInTheOrderTheyArrived) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> calls;  // after a first, slow save
    std::optional<int> stored_duration;                      // nothing: no file is left
  } cases[] = {
      {"a later save",
       {{"save_local_time_data", testing::time_data_arguments(record_with(25))}},
       25},
      {"a removal", {{"clear_local_storage", "{}"}}, std::nullopt},
      {"a removal, then a save",
       {{"clear_local_storage", "{}"},
        {"save_local_time_data", testing::time_data_arguments(record_with(7))}},
       7},
  };
  // The last call in a row decides the result: 25 replaces the first save's 10, a removal leaves
  // no file, and a removal followed by a save leaves 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowFirstWrite commands;
    auto first =
        commands.call("save_local_time_data", testing::time_data_arguments(record_with(10)));
    std::vector<std::future<Result<std::string>>> later;
    for (const auto& [name, arguments] : c.calls) {
      later.push_back(commands.call(name, arguments));
    }
    // The later calls wait for the first, however long it takes.
    EXPECT_EQ(later.front().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    commands.release_first_write();
    EXPECT_TRUE(first.get().ok());
    // The file is looked at after all answers are in, so no write is still pending at that point.
    for (auto& answer : later) {
      EXPECT_TRUE(answer.get().ok());
    }
    if (c.stored_duration) {
      const auto stored = nlohmann::json::parse(testing::read_file(commands.record_path()));
      EXPECT_EQ(stored["total_unsync_time"], *c.stored_duration);
    } else {
      EXPECT_FALSE(std::filesystem::exists(commands.record_path()));
    }
  }
}

// A large message is read on a worker thread while smaller ones keep arriving: the order of the
// record's writes is still the order in which the messages were received.
TEST(OrderedCommandDispatcherTest, TheOrderIsFixedWhenAMessageIsReceivedNotWhenItIsRead) {
  struct Case {
    const char* name;
    std::string first;   // received first, read last
    std::string second;  // received next, read at once
    std::optional<int> stored_duration;
  } cases[] = {
      {"a save read late, then a save", "save_local_time_data", "save_local_time_data", 7},
      {"a save read late, then a removal", "save_local_time_data", "clear_local_storage",
       std::nullopt},
      {"a removal read late, then a save", "clear_local_storage", "save_local_time_data", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the context, so that the store finds its folder in here. No look-up is held back
    // in this test; the waiting comes from the undispatched place alone.
    TempHome home;
    auto context = std::make_shared<CommandContext>();
    context->state = AppState::create("http://127.0.0.1:9");
    const std::filesystem::path record_path = home.data_dir() / "time_data.json";
    OrderedCommandDispatcher dispatcher(context);
    // A removal takes no arguments, so its duration goes unused; a save gets a record with that
    // duration.
    auto arguments_of = [](const std::string& name, int duration) {
      return name == "clear_local_storage" ? std::string("{}")
                                           : testing::time_data_arguments(record_with(duration));
    };
    auto call = [&](const RecordWriteLane::Place& place, const std::string& name, int duration) {
      auto answer = std::make_shared<std::promise<Result<std::string>>>();
      auto future = answer->get_future();
      EXPECT_TRUE(dispatcher.dispatch(
          place, name, parse_json_document(arguments_of(name, duration)).value(),
          [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); }));
      return future;
    };

    // The earlier place is held without a call while the second message takes the next place and
    // is dispatched at once. The second call then has to wait for a message that nobody has read
    // yet.
    const RecordWriteLane::Place first_received = dispatcher.receive();
    auto second = call(dispatcher.receive(), c.second, 7);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    std::future<Result<std::string>> first;
    // Dispatched from another thread, as a large message would be. The join makes sure that
    // `first` is assigned before it is used below.
    std::thread([&] { first = call(first_received, c.first, 25); }).join();
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());
    if (c.stored_duration) {
      const auto stored = nlohmann::json::parse(testing::read_file(record_path));
      // The message received first saves 25 and the second saves 7. Ordering by the time of
      // reading would leave 25, or no file where the removal is read last.
      EXPECT_EQ(stored["total_unsync_time"], *c.stored_duration);
    } else {
      EXPECT_FALSE(std::filesystem::exists(record_path));
    }
  }
}

// Covers three ways for a place to end without a record write: a command that needs no order, a
// name that dispatch refuses, and a message that is not dispatched at all.
TEST(OrderedCommandDispatcherTest, AMessageThatIsNoRecordWriteDoesNotHoldTheWritesAfterIt) {
  for (const char* name : {"get_time_tracking_status", "no_such_command", "unreadable message"}) {
    SCOPED_TRACE(name);
    SlowFirstWrite commands;
    // Released up front, so if the save below has to wait, the reason is the earlier place and not
    // the folder look-up.
    commands.release_first_write();
    // Held in an optional so that the test can give the place up at a chosen moment.
    std::optional<RecordWriteLane::Place> received = commands.dispatcher().receive();
    auto save = commands.call("save_local_time_data", testing::time_data_arguments(record_with(3)));
    if (std::string(name) == "get_time_tracking_status") {
      EXPECT_TRUE(commands.call_received_at(*received, name, "{}").get().ok());
    } else if (std::string(name) == "no_such_command") {
      EXPECT_FALSE(commands.dispatcher().dispatch(*received, name, {nlohmann::json::object(), {}},
                                                  [](Result<std::string>) {}));
    }
    // Gives up the test's hold on the place. In the unreadable case nothing else ends it, and the
    // save could not start before this.
    received.reset();
    EXPECT_EQ(save.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
}

TEST(OrderedCommandDispatcherTest, OtherCommandsDoNotWaitForARecordWrite) {
  SlowFirstWrite commands;
  auto first = commands.call("save_local_time_data", testing::time_data_arguments(record_with(10)));
  auto status = commands.call("get_time_tracking_status", "{}");
  // The save is still stuck in its look-up here, so a finished status call must have gone past it.
  EXPECT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Has to come before the get() below, which would otherwise wait without end.
  commands.release_first_write();
  EXPECT_TRUE(first.get().ok());
}

}  // namespace
}  // namespace korvel
