// A sync racing the page's later saves, through the command layer as the bridge drives it: the
// ordered dispatcher, a real platform on loopback that answers when the test says, and real
// files in a temporary home. Whatever the order of the save before the sync, the sync, the saves
// after it (from a page that has or has not seen the answer, the last one being the hand-over of
// a leaving page) and the acceptance, every tracked second is either received by the platform or
// stored in time_data.json, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/exit_wait.h"
#include "commands/ordered_command_dispatcher.h"
#include "support/line_collector.h"
#include "support/loopback_server.h"
#include "support/silent_server.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LineCollector;
using testing::LoopbackServer;
using testing::read_file;
using testing::SilentServer;
using testing::TempHome;

constexpr char kBulkUpdate[] = "/zarn/bulk-time-update";
constexpr std::uint64_t kSyncTime = 1'765'800'000;

// The page's side of the exchange, as the page is meant to behave, in a few lines: it tracks
// seconds into an open session, saves its whole record, and reports every session from its real
// start with its whole length, whatever was sent of it; once it sees an acceptance it lets go of
// the closed sessions that were sent whole. At the session bound it merges its two oldest closed
// sessions, and its clock may be set back.
class Page {
 public:
  void use(std::uint64_t seconds) {
    if (!open_) {
      held_.sessions.push_back({clock_, std::nullopt, 0});
      open_ = true;
    }
    held_.sessions.back().duration += seconds;
    held_.total_unsync_time += seconds;
    clock_ += seconds;
    tracked_ += seconds;
  }
  void end_session() {
    if (!open_) {
      return;
    }
    held_.sessions.back().end_time = clock_;
    open_ = false;
    clock_ += 100;  // idle
  }
  // Only a page that still holds two closed sessions besides its open one has any to merge.
  void merge_two_oldest() {
    if (held_.sessions.size() < 3 || !held_.sessions[1].end_time) {
      return;
    }
    TimeSession& first = held_.sessions[0];
    const TimeSession second = held_.sessions[1];
    first.end_time = second.end_time;
    first.duration += second.duration;
    held_.sessions.erase(held_.sessions.begin() + 1);
  }
  void set_clock(std::uint64_t now) {
    end_session();
    clock_ = now;
  }
  void see_acceptance(const std::vector<TimeSession>& sent) {
    std::erase_if(held_.sessions, [&](const TimeSession& session) {
      const bool gone = session.end_time.has_value() &&
                        std::find(sent.begin(), sent.end(), session) != sent.end();
      if (gone) {
        held_.total_unsync_time -= session.duration;
      }
      return gone;
    });
  }

  const LocalTimeData& held() const { return held_; }
  std::uint64_t tracked() const { return tracked_; }
  std::uint64_t first_start() const { return first_start_; }

 private:
  static constexpr std::uint64_t kFirstStart = 1'765'700'000;
  LocalTimeData held_{"page-device", {}, 10, 0};
  std::uint64_t clock_ = kFirstStart;
  std::uint64_t first_start_ = kFirstStart;
  std::uint64_t tracked_ = 0;
  bool open_ = false;
};

std::string time_data_arguments(const LocalTimeData& record) {
  return R"({"timeData":)" + local_time_data_to_ordered_json(record).dump() + "}";
}

std::int64_t duration_sum(const json& sessions) {
  std::int64_t sum = 0;
  for (const json& session : sessions) {
    sum += session["duration"].get<std::int64_t>();
  }
  return sum;
}

// Whether the stored sessions still hold a second that the sync carried.
bool holds_sent_seconds(const json& stored, const std::vector<TimeSession>& sent) {
  for (const json& session : stored["sessions"]) {
    const auto start = session["start_time"].get<std::uint64_t>();
    for (const TimeSession& gone : sent) {
      if (start >= gone.start_time && start < gone.start_time + gone.duration) {
        return true;
      }
    }
  }
  return false;
}

// The command layer of one run, as the bridge drives it.
class Commands {
 public:
  // With the platform at `base_url`, the loopback server's by default.
  explicit Commands(std::optional<std::string> base_url = std::nullopt) {
    context_->state = AppState::create(base_url.value_or(server_.base_url()));
    context_->http.connect_timeout = 2s;
    context_->http.total_timeout = 2s;
    context_->state->device_info.with([](std::optional<DeviceInfo>& slot) {
      slot = DeviceInfo{"device-from-state", "desktop", "Debian GNU/Linux 12", "1.0.0"};
    });
    context_->clock = [] { return kSyncTime; };
    context_->out = lines_.sink();
    dispatcher_ = std::make_unique<OrderedCommandDispatcher>(context_);
    std::filesystem::create_directories(home_.data_dir());
  }

  std::future<Result<std::string>> call(const std::string& name, const std::string& arguments) {
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    auto parsed = parse_json_document(arguments);
    EXPECT_TRUE(parsed.ok());
    EXPECT_TRUE(dispatcher_->dispatch(
        name, std::move(parsed).value(),
        [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); }));
    return future;
  }
  std::future<Result<std::string>> save(const LocalTimeData& record) {
    return call("save_local_time_data", time_data_arguments(record));
  }

  LoopbackServer& server() { return server_; }
  CommandContext& context() { return *context_; }
  json stored() const { return json::parse(read_file(home_.data_dir() / "time_data.json")); }
  std::int64_t seconds_received() const {
    std::int64_t sum = 0;
    for (const auto& request : server_.requests()) {
      if (request.target == kBulkUpdate && request.answered_status == 200) {
        sum += duration_sum(json::parse(request.body)["sessions"]);
      }
    }
    return sum;
  }

 private:
  TempHome home_;
  LoopbackServer server_;
  LineCollector lines_;
  std::shared_ptr<CommandContext> context_ = std::make_shared<CommandContext>();
  std::unique_ptr<OrderedCommandDispatcher> dispatcher_;
};

enum class Before { kTheSentRecord, kAnOlderSave, kNoFile };

const char* describe(Before before) {
  switch (before) {
    case Before::kTheSentRecord:
      return "the sent record saved before the sync";
    case Before::kAnOlderSave:
      return "an older save on disk";
    case Before::kNoFile:
      return "no file yet";
  }
  return "";
}

// What happens to the page's record while the sync is on the network.
enum class Meanwhile { kUse, kMergeAtTheBound, kClockSetBack };

const char* describe(Meanwhile meanwhile) {
  switch (meanwhile) {
    case Meanwhile::kUse:
      return "use goes on";
    case Meanwhile::kMergeAtTheBound:
      return "the two oldest sessions are merged at the bound";
    case Meanwhile::kClockSetBack:
      return "the clock is set back into the first sent session";
  }
  return "";
}

TEST(SyncRaceTest, EveryInterleavingKeepsReceivedPlusStoredEqualToTracked) {
  constexpr int kLaterSaves = 3;
  for (Meanwhile meanwhile :
       {Meanwhile::kUse, Meanwhile::kMergeAtTheBound, Meanwhile::kClockSetBack}) {
    for (Before before : {Before::kTheSentRecord, Before::kAnOlderSave, Before::kNoFile}) {
      // The acceptance lands before later save `lands_before` (kLaterSaves: after them all);
      // the page sees it before its save `seen_before` (kLaterSaves: never, it has left).
      for (int lands_before = 0; lands_before <= kLaterSaves; ++lands_before) {
        for (int seen_before = lands_before; seen_before <= kLaterSaves; ++seen_before) {
          SCOPED_TRACE(std::string(describe(meanwhile)) + "; " + describe(before) +
                       "; acceptance lands before save " + std::to_string(lands_before) +
                       ", page sees it before save " + std::to_string(seen_before) + " of " +
                       std::to_string(kLaterSaves));
          Commands commands;
          Page page;
          std::vector<std::future<Result<std::string>>> saves;

          page.use(30);
          if (before == Before::kAnOlderSave) {
            saves.push_back(commands.save(page.held()));
          }
          page.use(10);
          page.end_session();
          page.use(15);
          page.end_session();
          page.use(20);
          if (before == Before::kTheSentRecord) {
            saves.push_back(commands.save(page.held()));
          }
          commands.server().hold(kBulkUpdate);
          const LocalTimeData sent = page.held();
          auto sync = commands.call("sync_time_data", time_data_arguments(sent));
          ASSERT_EQ(commands.server().wait_for_requests(1).size(), 1u);

          auto accept = [&] {
            ASSERT_EQ(commands.server().release_held(), 1u);
            const Result<std::string> answer = sync.get();
            ASSERT_TRUE(answer.ok()) << answer.error();
            ASSERT_EQ(answer.value(), "true");
            // The answer comes once the record on disk no longer holds what was sent (a
            // session begun after the clock was set back may start inside a sent one).
            if (meanwhile != Meanwhile::kClockSetBack) {
              EXPECT_FALSE(holds_sent_seconds(commands.stored(), sent.sessions))
                  << commands.stored().dump();
            }
          };
          for (int save = 0; save < kLaterSaves; ++save) {
            if (save == lands_before) {
              accept();
            }
            if (save == seen_before) {
              page.see_acceptance(sent.sessions);
            }
            if (save == 0 && meanwhile == Meanwhile::kMergeAtTheBound) {
              page.merge_two_oldest();
            }
            if (save == 0 && meanwhile == Meanwhile::kClockSetBack) {
              page.set_clock(page.first_start() + 3);
            }
            page.use(7 + save);
            if (save == 1) {
              page.end_session();
              page.use(4);
            }
            saves.push_back(commands.save(page.held()));
          }
          if (lands_before == kLaterSaves) {
            accept();
          }
          for (auto& answer : saves) {
            const Result<std::string> saved = answer.get();
            EXPECT_TRUE(saved.ok()) << saved.error();
          }

          const json stored = commands.stored();
          const std::int64_t received = commands.seconds_received();
          EXPECT_EQ(received, 75);
          EXPECT_EQ(received + duration_sum(stored["sessions"]),
                    static_cast<std::int64_t>(page.tracked()))
              << stored.dump();
          EXPECT_EQ(stored["total_unsync_time"], duration_sum(stored["sessions"])) << stored.dump();
        }
      }
    }
  }
}

// A page that never saw the answer hands over what it sent again: the seconds are taken out,
// last_sync moves to the sync's time, and a save carrying none of it is stored as received.
TEST(SyncRaceTest, SavesAfterAnAcceptanceAreClearedOfWhatItSentAndOnlyThat) {
  Commands commands;
  const LocalTimeData sent{"page-device", {{100, 160, 60}, {200, std::nullopt, 30}}, 10, 90};
  ASSERT_TRUE(commands.save(sent).get().ok());
  auto synced = commands.call("sync_time_data", time_data_arguments(sent)).get();
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_EQ(synced.value(), "true");
  EXPECT_EQ(commands.stored(),
            json::parse(R"({"device_id":"page-device","sessions":[],"last_sync":)" +
                        std::to_string(kSyncTime) + R"(,"total_unsync_time":0})"));

  struct Case {
    const char* name;
    LocalTimeData save;
    LocalTimeData expected;
  } cases[] = {
      {"a stale hand-over",
       {"page-device", {{100, 160, 60}, {200, 250, 50}}, 10, 110},
       {"page-device", {{230, 250, 20}}, kSyncTime, 20}},
      {"the open session from its real start, grown since",
       {"page-device", {{200, std::nullopt, 45}}, 10, 45},
       {"page-device", {{230, std::nullopt, 15}}, kSyncTime, 15}},
      {"a save already cleared of what was sent",
       {"page-device", {{230, std::nullopt, 25}}, 10, 25},
       {"page-device", {{230, std::nullopt, 25}}, 10, 25}},
      {"a session begun at the same second after the clock was set back, beside the sent one",
       {"page-device", {{100, 160, 60}, {100, std::nullopt, 5}}, 10, 65},
       {"page-device", {{100, std::nullopt, 5}}, kSyncTime, 5}},
      {"the two sent sessions merged at the bound, and a new one",
       {"page-device", {{100, 250, 110}, {400, std::nullopt, 3}}, 10, 113},
       {"page-device", {{230, 250, 20}, {400, std::nullopt, 3}}, kSyncTime, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(commands.save(c.save).get().ok());
    EXPECT_EQ(commands.stored(), local_time_data_to_ordered_json(c.expected));
  }
}

// A dashboard that was left while its sync was on the network, and a new one that loaded the
// record before the acceptance reached the disk: both send what they hold. The platform gets
// each second once, whether the second sync starts before or after the first is answered.
TEST(SyncRaceTest, ASecondDocumentNeverReportsWhatAnAcceptedSyncSent) {
  for (bool second_starts_before_the_answer : {true, false}) {
    SCOPED_TRACE(second_starts_before_the_answer ? "second sync sent while the first waits"
                                                 : "second sync sent after the first's answer");
    Commands commands;
    const LocalTimeData first{"page-device", {{100, 160, 60}, {200, std::nullopt, 30}}, 10, 90};
    ASSERT_TRUE(commands.save(first).get().ok());
    commands.server().hold(kBulkUpdate);
    auto first_sync = commands.call("sync_time_data", time_data_arguments(first));
    ASSERT_EQ(commands.server().wait_for_requests(1).size(), 1u);

    // The new document loaded `first` from disk and tracked 20 more seconds of the open session.
    const LocalTimeData second{"page-device", {{100, 160, 60}, {200, std::nullopt, 50}}, 10, 110};
    std::future<Result<std::string>> second_sync;
    if (second_starts_before_the_answer) {
      second_sync = commands.call("sync_time_data", time_data_arguments(second));
    }
    ASSERT_EQ(commands.server().release_held(), 1u);
    ASSERT_EQ(first_sync.get().value(), "true");
    if (!second_starts_before_the_answer) {
      second_sync = commands.call("sync_time_data", time_data_arguments(second));
    }
    const Result<std::string> answer = second_sync.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "true");

    EXPECT_EQ(commands.seconds_received(), 110);
    ASSERT_EQ(commands.server().requests().size(), 2u);
    EXPECT_EQ(json::parse(commands.server().requests()[1].body)["sessions"],
              json::parse(R"([{"duration":20,"end_time":null,"start_time":230}])"));
  }
}

// The window has gone while a sync's request is out and the page's closing save is received:
// the exit waits (bounded) for the platform's answer, and an answer within the bound leaves the
// file without the seconds the platform has. One that comes too late leaves the file as the
// closing save wrote it; those seconds are reported again at the next start.
TEST(SyncRaceTest, TheExitStoresTheAnswerOfASyncAlreadySent) {
  for (bool answered_in_time : {true, false}) {
    SCOPED_TRACE(answered_in_time ? "answered 300 ms after the window went"
                                  : "not answered within the bound");
    Commands commands;
    const LocalTimeData sent{"page-device", {{100, 160, 60}, {200, std::nullopt, 30}}, 10, 90};
    ASSERT_TRUE(commands.save(sent).get().ok());
    commands.server().hold(kBulkUpdate);
    auto sync = commands.call("sync_time_data", time_data_arguments(sent));
    ASSERT_EQ(commands.server().wait_for_requests(1).size(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (commands.context().syncs_in_flight.count() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(commands.context().syncs_in_flight.count(), 1u);
    const LocalTimeData closing{"page-device", {{100, 160, 60}, {200, 250, 50}}, 10, 110};
    auto closing_save = commands.save(closing);

    std::thread platform([&] {
      if (answered_in_time) {
        std::this_thread::sleep_for(300ms);
        commands.server().release_held();
      }
    });
    LineCollector exit_lines;
    const bool done = wait_for_writes_and_sent_syncs(
        commands.context(), answered_in_time ? 2000ms : 300ms, exit_lines.sink());
    // What the file holds when the process would end.
    const json at_exit = commands.stored();
    platform.join();
    if (answered_in_time) {
      EXPECT_TRUE(done);
      EXPECT_EQ(at_exit,
                local_time_data_to_ordered_json({"page-device", {{230, 250, 20}}, kSyncTime, 20}));
      EXPECT_TRUE(exit_lines.lines().empty());
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(at_exit, local_time_data_to_ordered_json(closing));
      ASSERT_EQ(exit_lines.lines().size(), 1u);
      EXPECT_NE(exit_lines.lines()[0].find("reported again"), std::string::npos)
          << exit_lines.lines()[0];
      commands.server().release_held();
    }
    EXPECT_EQ(sync.get().value(), "true");
    EXPECT_TRUE(closing_save.get().ok());
  }
}

// The exit waits for the record writes received, never for a sync still on the network.
TEST(SyncRaceTest, ASyncWaitingForThePlatformIsNoWriteToWaitFor) {
  SilentServer stalls(SilentServer::Kind::kStalls);
  ASSERT_TRUE(stalls.ok());
  Commands commands(stalls.url());
  const LocalTimeData sent{"page-device", {{100, std::nullopt, 30}}, 10, 30};
  auto sync = commands.call("sync_time_data", time_data_arguments(sent));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (stalls.connections() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(stalls.connections(), 1);
  ASSERT_TRUE(commands.save(sent).get().ok());
  EXPECT_TRUE(commands.context().record_lane.wait_until_idle(0ms));
  // The time limit ends the exchange; the file keeps the unsent time.
  const Result<std::string> answer = sync.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "false");
  EXPECT_EQ(commands.stored(), local_time_data_to_ordered_json(sent));
}

}  // namespace
}  // namespace korvel
