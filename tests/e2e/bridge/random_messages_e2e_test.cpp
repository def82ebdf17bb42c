#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "config/app_config.h"
#include "support/app_harness.h"
#include "support/random_messages.h"

namespace korvel::testing {
namespace {

using nlohmann::json;

constexpr std::uint64_t kMessages = 100000;
constexpr std::uint64_t kBatch = 1000;

// Sends one batch of call texts through the page's bridge, all at once, and tallies the answers.
// A call that gets no answer within the minute is listed by id.
constexpr char kSendBatch[] = R"JS(
const pending = new Map();
const unreadable = [];
const onReply = (event) => {
  let reply;
  try { reply = JSON.parse(event.detail); } catch (_) { unreadable.push(String(event.detail).slice(0, 200)); return; }
  const done = pending.get(reply.id);
  if (done) { pending.delete(reply.id); done(reply); }
};
window.addEventListener("korvel:reply", onReply);
try {
  const answers = Promise.all(texts.map((text, i) => new Promise((resolve) => {
    const id = "r" + (first + i);
    pending.set(id, resolve);
    const taken = !window.dispatchEvent(
        new CustomEvent("korvel:invoke", { detail: text, cancelable: true }));
    if (!taken) { pending.delete(id); resolve({ id, ok: false, error: "not taken by the bridge" }); }
  })));
  const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 60000));
  const replies = await Promise.race([answers, timeout]);
  if (replies === null) {
    return { unanswered: [...pending.keys()].slice(0, 10), unreadable };
  }
  let fulfilled = 0;
  const odd = [];
  for (const reply of replies) {
    if (reply.ok) { fulfilled++; continue; }
    const error = String(reply.error);
    if (error.includes("failed unexpectedly") || error === "not taken by the bridge") {
      odd.push(reply.id + ": " + error);
    }
  }
  return { unanswered: [], unreadable, fulfilled, rejected: replies.length - fulfilled, odd: odd.slice(0, 10) };
} finally {
  window.removeEventListener("korvel:reply", onReply);
}
)JS";

// The names the page could call: the program's commands and every granted built-in action, plus
// built-in actions outside the grant. "clear_app_cache" reloads the page, which would take the
// sending script with it; it takes no arguments, so their shape cannot reach it anyway.
std::vector<std::string> callable_names() {
  std::vector<std::string> names;
  for (const CommandSpec& command : command_table()) {
    if (command.name != "clear_app_cache") {
      names.emplace_back(command.name);
    }
  }
  for (const FacilityGrant& grant : permission_grant()) {
    for (std::string_view action : grant.actions) {
      names.push_back("plugin:" + std::string(grant.facility) + "|" + std::string(action));
    }
  }
  for (const char* refused : {"plugin:window|set_title", "plugin:window|close",
                              "plugin:window|set_size", "plugin:event"}) {
    names.emplace_back(refused);
  }
  return names;
}

// Random calls of every command and built-in facility, with arguments of every shape, through
// the page's own bridge into the program as it runs: each gets an answer, none ends the
// program. KORVEL_RANDOM_SEED repeats a run.
TEST(RandomMessagesTest, NoMessageFromThePageTakesTheProgramDown) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const std::uint64_t seed = RandomMessages::seed_from_environment();
  std::cout << "random seed: " << seed << " (KORVEL_RANDOM_SEED=" << seed << " repeats it)"
            << std::endl;
  RecordProperty("random_seed", std::to_string(seed));
  RandomMessages messages(seed, callable_names());

  std::uint64_t fulfilled = 0;
  std::uint64_t rejected = 0;
  const auto started = std::chrono::steady_clock::now();
  for (std::uint64_t first = 0; first < kMessages; first += kBatch) {
    std::vector<std::string> texts;
    for (std::uint64_t number = first; number < first + kBatch; ++number) {
      texts.push_back(messages.next(number));
    }
    const std::string script = "const texts = " + json(texts).dump() +
                               ";\nconst first = " + std::to_string(first) + ";\n" + kSendBatch;
    const Result<std::string> outcome = harness.run_page_script(script, std::chrono::seconds(90));
    ASSERT_TRUE(outcome.ok()) << "batch from r" << first << ": " << outcome.error();
    const json tally = json::parse(*outcome);
    ASSERT_TRUE(tally["unanswered"].empty()) << "batch from r" << first << ": " << tally;
    ASSERT_TRUE(tally["unreadable"].empty()) << "batch from r" << first << ": " << tally;
    ASSERT_TRUE(tally["odd"].empty()) << "batch from r" << first << ": " << tally;
    fulfilled += tally["fulfilled"].get<std::uint64_t>();
    rejected += tally["rejected"].get<std::uint64_t>();
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::cout << kMessages << " messages in " << seconds.count() << " s: " << fulfilled
            << " fulfilled, " << rejected << " rejected" << std::endl;
  EXPECT_EQ(fulfilled + rejected, kMessages);

  // Still the same program: it answers the page and its window is there.
  auto after = harness.run_page_script(
      "return [await invoke('get_time_tracking_status'), await invoke('plugin:window|title')];");
  ASSERT_TRUE(after.ok()) << after.error();
  for (const std::string& line : harness.lines()) {
    EXPECT_EQ(line.find("failed unexpectedly"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace korvel::testing
