/*
 * Drives the commands for the local time record, the page storage and the tracking status through
 * a CommandHarness, then checks what each leaves behind. A call yields a result that is either
 * text or an error; beside it the tests look at the files in the harness's data folder, its
 * collected lines and the scripts its window was given. Most tests build their own harness, put a
 * file in place or swap the clock or the store in its context, and only then make the call under
 * test. A record that cannot be read does not fail a load: it is moved aside under a name built
 * from the clock, so tests of that path fix the clock first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <thread>
#include <tuple>

#include "support/command_harness.h"
#include "support/expect_failure.h"

namespace korvel {
namespace {

using testing::CommandHarness;
using testing::read_file;
using testing::time_data_arguments;
using testing::write_file;

// The compact form with end_time written out as null. The first test saves an entry that leaves
// end_time out and still expects the loaded form of this record, because both are stored alike.
constexpr char kRecord[] =
    R"({"device_id":"d","sessions":[{"start_time":1,"end_time":null,"duration":1}],"last_sync":7,"total_unsync_time":1})";

// kRecord as a load within the run that saved it gives it back: its entry with the identity it
// has for the run.
constexpr char kRecordAsLoaded[] =
    R"({"device_id":"d","sessions":[{"start_time":1,"end_time":null,"duration":1,"pieces":[["file-1",1]]}],"last_sync":7,"total_unsync_time":1})";
constexpr char kClosedRecord[] =
    R"({"device_id":"d","sessions":[{"start_time":1,"end_time":2,"duration":1}],"last_sync":7,"total_unsync_time":1})";
// kClosedRecord as a load gives it back: its entry with the identity it has for the run.
constexpr char kClosedRecordAsLoaded[] =
    R"({"device_id":"d","sessions":[{"start_time":1,"end_time":2,"duration":1,"pieces":[["file-1",1]]}],"last_sync":7,"total_unsync_time":1})";

// No sessions and no time, used as the argument of a sync that is expected to fail on the missing
// data folder.
constexpr char kNothingToReport[] =
    R"({"device_id":"d","sessions":[],"last_sync":0,"total_unsync_time":0})";

// The argument differs from the stored form in two ways: pageOnly is not a key of the record and
// is dropped, and the absent end_time is written as null. The file is compared byte for byte, so
// indentation, key order and the missing final newline are part of the check.
TEST(SaveAndLoadTest, SaveCreatesTheFolderAndLoadGivesTheRecordBackWithoutExtraKeys) {
  CommandHarness harness;
  auto saved = harness.call(
      "save_local_time_data",
      time_data_arguments(
          R"({"pageOnly":true,"device_id":"d","sessions":[{"start_time":1,"duration":1}],"last_sync":7,"total_unsync_time":1})"));
  ASSERT_TRUE(saved->ok()) << saved->error();
  EXPECT_EQ(saved->value(), "null");
  EXPECT_EQ(read_file(harness.time_data_path()),
            "{\n  \"device_id\": \"d\",\n  \"sessions\": [\n    {\n      \"start_time\": 1,\n"
            "      \"end_time\": null,\n      \"duration\": 1\n    }\n  ],\n"
            "  \"last_sync\": 7,\n  \"total_unsync_time\": 1\n}");
  // The file just checked has no pieces; they appear in the answer of the load. Comparing the two
  // texts directly would therefore fail.
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok()) << loaded->error();
  EXPECT_EQ(loaded->value(), kRecordAsLoaded);
}

// Having no record is a success with the JSON text null, not an error. The folder check makes sure
// that a load has no side effect on a home that was never saved to.
TEST(SaveAndLoadTest, LoadWithoutARecordIsNullAndCreatesNothing) {
  CommandHarness harness;
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok());
  EXPECT_EQ(loaded->value(), "null");
  EXPECT_FALSE(std::filesystem::exists(harness.home().data_dir()));
}

// The fixed time also stands as text in kKeptName, twice in kFreshRecord and in the "-2" name
// expected further down. Change them together.
constexpr std::uint64_t kNow = 1765800000;
constexpr char kKeptName[] = "time_data.json.damaged-1765800000";
constexpr char kFreshRecord[] =
    R"({"device_id":"device-from-state","sessions":[],"last_sync":1765800000,)"
    R"("total_unsync_time":0,"damaged_record":"time_data.json.damaged-1765800000"})";

// The load of a record that cannot be read: it is kept aside unchanged, a fresh record is stored
// and yielded with the kept file's name, and one line says why. `cause_start` begins the cause.
void expect_kept_aside(CommandHarness& harness, const std::string& cause_start) {
  // The caller must have fixed the clock at kNow and written the unreadable record, and no earlier
  // record may be kept under kKeptName, or the new one would get another name.
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok()) << loaded->error();
  EXPECT_EQ(loaded->value(), kFreshRecord);
  const auto lines = harness.lines();
  // This must stop the helper on a mismatch, since lines[0] is read next and an empty list has no
  // such element.
  ASSERT_EQ(lines.size(), 1u);
  const std::string record = harness.time_data_path().string();
  const std::string kept = (harness.home().data_dir() / kKeptName).string();
  // Only the two ends of the line are compared, so a caller may pass a short beginning such as
  // "Failed to parse time data: " and leave the rest of the cause open.
  EXPECT_THAT(lines[0], ::testing::StartsWith("The time record " + record + " could not be read (" +
                                              cause_start));
  EXPECT_TRUE(
      lines[0].ends_with("); it is kept unchanged as " + kept + " and a fresh record starts."))
      << lines[0];
  // Tracking goes on: the fresh record is on disk, and the next save replaces it.
  EXPECT_EQ(harness.call("load_local_time_data")->value(), kFreshRecord);
  // The saved argument says nothing of the damaged record, yet a later load still names the kept
  // file: the notice outlives the save that replaces the fresh record.
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kClosedRecord))->ok());
  std::string saved_with_notice = kClosedRecord;
  // size() - 1 is the position of the closing brace, so the text ends in
  // "total_unsync_time":1,"damaged_record":"..."} and stays valid JSON. The pieces are taken out
  // of the answer because kClosedRecord has none.
  saved_with_notice.insert(saved_with_notice.size() - 1,
                           R"(,"damaged_record":")" + std::string(kKeptName) + R"(")");
  EXPECT_EQ(testing::load_answer_without_pieces(harness.call("load_local_time_data")->value()),
            saved_with_notice);
}

TEST(SaveAndLoadTest, AnUnreadableRecordIsKeptAsideByteForByteAndAFreshOneStarts) {
  // A valid record followed by 10 MiB of spaces. Its size alone makes it unreadable, as whitespace
  // after a record is otherwise accepted.
  const std::string padded_past_the_limit =
      std::string(kClosedRecord) + std::string(10 * 1024 * 1024, ' ');
  // cause_start tells apart failures of reading (bad UTF-8, too large) from failures of parsing.
  // The truncated case keeps 40 characters and so ends inside the key start_time; in the one that
  // is not UTF-8, the byte c3 needs a continuation byte after it and 28 is none.
  struct Case {
    const char* name;
    std::string content;
    const char* cause_start;
  } cases[] = {
      {"empty", "", "Failed to parse time data: parse error at line 1, column 1"},
      {"truncated", std::string(kClosedRecord).substr(0, 40), "Failed to parse time data: "},
      {"trailing text", std::string(kRecord) + " x", "Failed to parse time data: parse error"},
      {"missing key", R"({"device_id":"d","sessions":[],"last_sync":1})",
       "Failed to parse time data: missing field `total_unsync_time`"},
      {"not UTF-8", "{\"device_id\":\"\xc3\x28\"}",
       "Failed to read time data: stream did not contain valid UTF-8"},
      {"past the size limit", padded_past_the_limit, "Failed to read time data: the file has "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case gives an empty data folder, so the kept file gets the plain name
    // and not one with a number added.
    CommandHarness harness;
    harness.context().clock = [] { return kNow; };
    write_file(harness.time_data_path(), c.content);
    expect_kept_aside(harness, c.cause_start);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both contents, which exceed 10
    // MiB in the last case.
    EXPECT_TRUE(read_file(harness.home().data_dir() / kKeptName) == c.content)
        << "the kept file differs";
  }
}

TEST(SaveAndLoadTest, AFolderInPlaceOfTheRecordIsKeptAsideWithWhatItHolds) {
  CommandHarness harness;
  harness.context().clock = [] { return kNow; };
  // Writing a file below the record's path turns that path itself into a folder. The read then
  // fails, and the folder is moved aside whole, which the last check sees by finding the inner
  // file under the kept name.
  write_file(harness.time_data_path() / "inside", "x");
  expect_kept_aside(harness, "Failed to read time data: Is a directory (os error 21)");
  EXPECT_EQ(read_file(harness.home().data_dir() / kKeptName / "inside"), "x");
}

TEST(SaveAndLoadTest, ARecordKeptAsideInTheSameSecondNeverReplacesAnEarlierOne) {
  CommandHarness harness;
  harness.context().clock = [] { return kNow; };
  // Takes the name that this second would give. The record must then go to the same name with "-2"
  // added, and both contents must survive.
  write_file(harness.home().data_dir() / kKeptName, "kept before");
  write_file(harness.time_data_path(), "damaged");
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok()) << loaded->error();
  EXPECT_TRUE(
      loaded->value().ends_with(R"("damaged_record":"time_data.json.damaged-1765800000-2"})"))
      << loaded->value();
  EXPECT_EQ(read_file(harness.home().data_dir() / kKeptName), "kept before");
  EXPECT_EQ(read_file(harness.home().data_dir() / (std::string(kKeptName) + "-2")), "damaged");
}

// Whitespace after the record is allowed, while other text there, such as the " x" of the trailing
// text case, makes it unreadable.
TEST(SaveAndLoadTest, RecordFollowedByNewlineLoads) {
  CommandHarness harness;
  write_file(harness.time_data_path(), std::string(kClosedRecord) + "\n");
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok()) << loaded->error();
  EXPECT_EQ(loaded->value(), kClosedRecordAsLoaded);
}

TEST(SaveAndLoadTest, PlainFileWhereTheFolderShouldBeFailsTheWrite) {
  CommandHarness harness;
  // A regular file takes the data folder's own path, so nothing can be created below it. The save
  // must report that and leave the file as it was.
  write_file(harness.home().data_dir(), "not a folder");
  auto saved = harness.call("save_local_time_data", time_data_arguments(kRecord));
  ASSERT_FAILURE(saved, "Failed to write time data: Not a directory (os error 20)");
  EXPECT_EQ(read_file(harness.home().data_dir()), "not a folder");
}

TEST(SaveAndLoadTest, NoDataFolderFailsEveryFileCommand) {
  CommandHarness harness;
  // Replaces the store with one whose folder lookup returns an error, so each command below meets
  // the failure as soon as it asks for the path.
  harness.context().store =
      TimeStore([]() -> Result<std::filesystem::path> { return failure(kNoAppDataDirError); });
  for (const auto& [name, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"save_local_time_data", time_data_arguments(kRecord)},
           {"load_local_time_data", "{}"},
           {"clear_local_storage", "{}"},
           {"sync_time_data", time_data_arguments(kNothingToReport)}}) {
    SCOPED_TRACE(name);
    auto reply = harness.call(name, arguments);
    ASSERT_FAILURE(reply, "Could not determine app data directory");
  }
  // clear_local_storage is among the commands run, so a failed removal of the record must also
  // keep its script from the page.
  EXPECT_TRUE(harness.window().scripts().empty());
}

TEST(SaveAndLoadTest, AnExceptionIsTheCommandsFailureNotTheWorkersEnd) {
  CommandHarness harness;
  // Memory running out on the way, as a huge record might make it.
  harness.context().store =
      TimeStore([]() -> Result<std::filesystem::path> { throw std::bad_alloc(); });
  for (const auto& [name, arguments, error] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"save_local_time_data", time_data_arguments(kRecord),
            "Failed to write time data: std::bad_alloc"},
           {"load_local_time_data", "{}", "Failed to read time data: std::bad_alloc"}}) {
    SCOPED_TRACE(name);
    auto reply = harness.call(name, arguments);
    ASSERT_FAILURE(reply, error);
  }
}

TEST(SaveAndLoadTest, OverlappingSavesLeaveOneWholeRecord) {
  CommandHarness harness;
  std::vector<std::future<std::optional<Result<std::string>>>> saves;
  // Each record has its own length, from 2000 letters for i = 0 to 3950 for i = 39. A short record
  // written over a longer one in place would leave a tail behind.
  for (int i = 0; i < 40; ++i) {
    std::string record = R"({"device_id":")" + std::string(2000 + i * 50, 'a' + i % 26) +
                         R"(","sessions":[],"last_sync":)" + std::to_string(i) +
                         R"(,"total_unsync_time":0})";
    // std::launch::async starts each save at once on another thread instead of waiting for get().
    // The record is captured by value because it ends with the loop pass. The harness is captured
    // by reference and outlives the futures, which are declared after it and wait for their saves
    // when destroyed.
    saves.push_back(std::async(std::launch::async, [&harness, record] {
      return harness.call("save_local_time_data", time_data_arguments(record));
    }));
  }
  for (auto& save : saves) {
    auto reply = save.get();
    ASSERT_TRUE(reply->ok()) << reply->error();
  }
  // A mixed-up record would not make this load fail, as it would be kept aside. It would then
  // leave a second name in the folder, which the list of names below catches.
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded->ok()) << loaded->error();
  // No temporary file is left beside the record.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(harness.home().data_dir())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"time_data.json"});
}

// A record in the file form with `sessions` sessions.
std::string record_with_sessions(std::size_t sessions) {
  std::string text = "{\n  \"device_id\": \"d\",\n  \"sessions\": [";
  // Every start_time has ten digits, so each entry takes the same 89 bytes with its separator, and
  // the text grows evenly with the count.
  for (std::size_t i = 0; i < sessions; ++i) {
    text += std::string(i == 0 ? "\n" : ",\n") +
            "    {\n      \"start_time\": " + std::to_string(1700000000 + i) +
            ",\n      \"end_time\": null,\n" + "      \"duration\": 1\n    }";
  }
  return text + "\n  ],\n  \"last_sync\": 7,\n  \"total_unsync_time\": 1\n}";
}

TEST(SaveAndLoadTest, RecordsUpToTheSizeLimitLoadAndLargerOnesAreKeptAsideUnchanged) {
  constexpr std::size_t kLimit = 10 * 1024 * 1024;
  // 10485760 / 100 gives 104857 entries of 89 bytes, about 9.33 million bytes. That is below the
  // limit, so the resize below pads the text and does not cut it.
  std::string largest = record_with_sessions(kLimit / 100);
  // Pad with whitespace, which the reading rules allow after the record, to the limit exactly.
  ASSERT_LT(largest.size(), kLimit);
  largest.resize(kLimit, ' ');
  std::string repeated_keys = "{\"extra\":{";
  // Builds about 2 MB of the same key again and again, nested inside a key the record does not
  // use. Such input has to be skipped without an error and without counting as a repeated key of
  // the record.
  while (repeated_keys.size() < 2'000'000) {
    repeated_keys += "\"k\":{\"k\":0,\"k\":0},";
  }
  // Each piece added above ends in a comma, so one more member is needed before the brace may
  // close.
  repeated_keys += "\"k\":0}," + std::string(R"("device_id":"d","sessions":[],)") +
                   R"("last_sync":7,"total_unsync_time":1})";
  const struct {
    const char* name;
    std::string content;
    const char* error;  // nullptr: loads
  } cases[] = {
      {"exactly at the limit", largest, nullptr},
      {"repeated keys inside an ignored key", repeated_keys, nullptr},
      {"one byte over the limit", largest + " ",
       "Failed to read time data: the file has 10485761 bytes, more than the 10485760 bytes "
       "allowed"},
      {"far over the limit", std::string(3 * kLimit, ' '),
       "Failed to read time data: the file has 31457280 bytes, more than the 10485760 bytes "
       "allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    harness.context().clock = [] { return kNow; };
    write_file(harness.time_data_path(), c.content);
    auto loaded = harness.call("load_local_time_data");
    ASSERT_TRUE(loaded->ok()) << loaded->error();
    if (c.error == nullptr) {
      // The prefix stops at the bracket because it has to fit both an answer with over 100000
      // sessions and one with none.
      EXPECT_TRUE(loaded->value().starts_with(R"({"device_id":"d","sessions":[)"));
    } else {
      EXPECT_EQ(loaded->value(), kFreshRecord);
      ASSERT_EQ(harness.lines().size(), 1u);
      // The file of spaces alone is no record either, yet the cause given is its size: the limit
      // is applied before the text is parsed.
      EXPECT_NE(harness.lines()[0].find(std::string("(") + c.error + "); it is kept"),
                std::string::npos)
          << harness.lines()[0];
      EXPECT_TRUE(read_file(harness.home().data_dir() / kKeptName) == c.content)
          << "the kept file differs";
    }
  }
}

TEST(SaveAndLoadTest, RecordTooLargeToLoadAgainIsNotSaved) {
  CommandHarness harness;
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kRecord))->ok());
  const std::string before = read_file(harness.time_data_path());
  // Compact, the argument is under the limit; written as the file, it would be over it.
  std::string sessions;
  // A compact entry takes 30 bytes with its comma, so the argument has about 4.2 million. Indented
  // and with the null end_time, an entry takes 80 bytes, about 11.2 million in all.
  for (int i = 0; i < 140000; ++i) {
    sessions += std::string(i == 0 ? "" : ",") + R"({"start_time":1,"duration":1})";
  }
  const std::string record =
      R"({"device_id":"d","sessions":[)" + sessions + R"(],"last_sync":7,"total_unsync_time":1})";
  ASSERT_LT(record.size(), 10u * 1024 * 1024);
  auto saved = harness.call("save_local_time_data", time_data_arguments(record));
  ASSERT_FAILURE_STARTS_WITH(saved, "Failed to write time data: the record has ");
  EXPECT_TRUE(saved->error().ends_with(" bytes, more than the 10485760 bytes allowed"))
      << saved->error();
  EXPECT_EQ(read_file(harness.time_data_path()), before);
  // The refused save must leave no trace in the run either: the load still gives the first record
  // with its first identity.
  EXPECT_EQ(harness.call("load_local_time_data")->value(), kRecordAsLoaded);
}

TEST(SaveAndLoadTest, LoadRacingAClearAnswersTheRecordOrNull) {
  CommandHarness harness;
  const TimeStore& store = harness.context().store;
  const std::filesystem::path path = harness.time_data_path();
  // The complete file sits in the same folder as the record, since a hard link cannot cross file
  // systems.
  const std::filesystem::path whole = path.parent_path() / "whole-record";
  write_file(whole, kRecord);
  std::atomic<bool> done = false;
  // Deletes the file and puts it back whole (a second name of a complete file), over and over,
  // so that loads meet it going between their check for the file and their read of it.
  std::thread clearer([&] {
    // The overloads taking an error code report failures there. Without it they would throw, and
    // an exception leaving the thread's function ends the whole program.
    std::error_code ignored;
    while (!done) {
      std::filesystem::create_hard_link(whole, path, ignored);
      std::filesystem::remove(path, ignored);
    }
  });
  int loaded = 0;
  int absent = 0;
  // Runs at least 5000 loads, then goes on until both outcomes have been seen, with 200000 as the
  // upper bound in case one never comes.
  for (int i = 0; i < 200000 && (i < 5000 || loaded == 0 || absent == 0); ++i) {
    auto result = store.load();
    if (!result.ok()) {
      // Breaks out instead of using an ASSERT, which would return at once and destroy a thread not
      // yet joined; that ends the program.
      ADD_FAILURE() << "load " << i << ": " << result.error();
      break;
    }
    ++(result.value() ? loaded : absent);
  }
  // Must come before the join, or the thread would loop for ever and the join never return.
  done = true;
  clearer.join();
  // Both outcomes occurred, so the loads did run into the clearing.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(absent, 0);
}

TEST(ClearLocalStorageTest, DeletesTheRecordThenClearsThePageStorage) {
  CommandHarness harness;
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kRecord))->ok());
  // A second file in the data folder shows that the clear removes the record and not the folder's
  // whole content.
  write_file(harness.home().data_dir() / "device_id.txt", "kept");
  auto cleared = harness.call("clear_local_storage");
  ASSERT_TRUE(cleared->ok()) << cleared->error();
  EXPECT_EQ(cleared->value(), "null");
  EXPECT_FALSE(std::filesystem::exists(harness.time_data_path()));
  EXPECT_EQ(read_file(harness.home().data_dir() / "device_id.txt"), "kept");
  EXPECT_EQ(harness.window().scripts(), std::vector<std::string>{"localStorage.clear();"});
  EXPECT_EQ(harness.call("load_local_time_data")->value(), "null");
}

// Having nothing to delete is no error, and the page's storage is still cleared.
TEST(ClearLocalStorageTest, WithoutARecordOnlyClearsThePageStorage) {
  CommandHarness harness;
  auto cleared = harness.call("clear_local_storage");
  ASSERT_TRUE(cleared->ok()) << cleared->error();
  EXPECT_EQ(harness.window().scripts(), std::vector<std::string>{"localStorage.clear();"});
}

TEST(ClearLocalStorageTest, AnUnreadableRecordIsKeptAsideNotDeleted) {
  CommandHarness harness;
  harness.context().clock = [] { return kNow; };
  // This load runs while the folder is still empty, so the unreadable item appears later in the
  // run and the clear is the first to meet it. It is moved aside, and the page's storage is
  // cleared all the same.
  ASSERT_TRUE(harness.call("load_local_time_data")->ok());  // the run's start found nothing
  write_file(harness.time_data_path() / "inside", "x");
  auto cleared = harness.call("clear_local_storage");
  ASSERT_TRUE(cleared->ok()) << cleared->error();
  EXPECT_FALSE(std::filesystem::exists(harness.time_data_path()));
  EXPECT_EQ(read_file(harness.home().data_dir() / kKeptName / "inside"), "x");
  EXPECT_EQ(harness.window().scripts(), (std::vector<std::string>{"localStorage.clear();"}));
}

TEST(ClearLocalStorageTest, RefusedHandOverAndMissingWindow) {
  CommandHarness harness;
  // The window's reason is passed on after the command's own prefix.
  harness.window().refuse_with("the page is gone");
  auto refused = harness.call("clear_local_storage");
  ASSERT_FAILURE(refused, "Failed to clear localStorage: the page is gone");

  // The refusal set above no longer matters once the window is gone: with no page to clear, the
  // command skips that step and succeeds.
  harness.remove_main_window();
  auto without_window = harness.call("clear_local_storage");
  ASSERT_TRUE(without_window->ok()) << without_window->error();
}

TEST(ClearAppCacheTest, ClearsStorageAndReloadsButKeepsTheFiles) {
  CommandHarness harness;
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kRecord))->ok());
  const std::string before = read_file(harness.time_data_path());
  // Unlike clear_local_storage, this leaves the record alone, so the file must have the same bytes
  // afterwards. Both storages are cleared and the page reloaded in one script, with the reload
  // last.
  auto cleared = harness.call("clear_app_cache");
  ASSERT_TRUE(cleared->ok()) << cleared->error();
  EXPECT_EQ(cleared->value(), "null");
  EXPECT_EQ(
      harness.window().scripts(),
      std::vector<std::string>{"localStorage.clear(); sessionStorage.clear(); location.reload();"});
  EXPECT_EQ(read_file(harness.time_data_path()), before);
}

TEST(ClearAppCacheTest, RefusedHandOverAndMissingWindow) {
  CommandHarness harness;
  harness.window().refuse_with("no page");
  auto refused = harness.call("clear_app_cache");
  ASSERT_FAILURE(refused, "Failed to clear cache: no page");

  // A missing window counts as success here too, with the same null answer.
  harness.remove_main_window();
  EXPECT_EQ(harness.call("clear_app_cache")->value(), "null");
}

TEST(TrackingStatusTest, ReportsTheSharedStateAsOneLine) {
  CommandHarness harness;
  auto& tracking = *harness.context().state->tracking;
  // The active and focused flags and the total are not set here, so the first line also checks the
  // values they start with.
  tracking.with([](TrackingState& state) {
    state.session_start = 1000;
    state.last_activity = 1000;
  });
  EXPECT_EQ(harness.call("get_time_tracking_status")->value(),
            "\"Active: true, Focused: true, Session Start: 1000, Total Time: 0s, "
            "Last Activity: 1000\"");
  // Moving last_activity from 1000 to 2000 leaves the total at 0s: the line prints the stored
  // total and does not work it out from the two times. The escaped quotes belong to the answer,
  // which is a JSON string.
  tracking.with([](TrackingState& state) {
    state.is_active = state.is_focused = false;
    state.last_activity = 2000;
  });
  EXPECT_EQ(harness.call("get_time_tracking_status")->value(),
            "\"Active: false, Focused: false, Session Start: 1000, Total Time: 0s, "
            "Last Activity: 2000\"");
}

}  // namespace
}  // namespace korvel
