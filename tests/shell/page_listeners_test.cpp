#include "shell/page_listeners.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvel {
namespace {

std::vector<std::int64_t> handlers_of(const PageListeners& listeners, std::string_view event) {
  std::vector<std::int64_t> handlers;
  for (const auto& listener : listeners.of_event(event)) {
    handlers.push_back(listener.handler);
  }
  return handlers;
}

TEST(PageListenersTest, EachEventReachesOnlyItsOwnListenersUntilTheyAreRemoved) {
  PageListeners listeners;
  const std::int64_t first = listeners.add("probe", 7);
  const std::int64_t second = listeners.add("probe", 9);
  const std::int64_t other = listeners.add("other", 7);
  EXPECT_NE(first, second);
  EXPECT_NE(second, other);
  EXPECT_EQ(handlers_of(listeners, "probe"), (std::vector<std::int64_t>{7, 9}));
  EXPECT_EQ(handlers_of(listeners, "other"), (std::vector<std::int64_t>{7}));
  EXPECT_TRUE(listeners.of_event("Probe").empty());

  listeners.remove(first);
  listeners.remove(first);  // a second stop is harmless
  listeners.remove(12345);
  EXPECT_EQ(handlers_of(listeners, "probe"), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(handlers_of(listeners, "other"), (std::vector<std::int64_t>{7}));

  listeners.clear();
  EXPECT_TRUE(listeners.of_event("probe").empty());
  EXPECT_TRUE(listeners.of_event("other").empty());
  // Ids are not reused, so a stale id from the old document cannot remove a new listener.
  EXPECT_GT(listeners.add("probe", 7), other);
}

TEST(PageListenersTest, TheDetailCarriesNameIdsAndPayloadAsJson) {
  struct Case {
    const char* event;
    const char* payload;
  } cases[] = {
      {"probe", R"({"n":1})"},
      {"quote\"and\\back", R"("two")"},
      {"line\nbreak", "null"},
      {"unicode-\xc3\xa9", "[1,2,3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const auto detail = nlohmann::json::parse(page_event_detail(c.event, {4, 11}, c.payload));
    EXPECT_EQ(detail["event"], c.event);
    EXPECT_EQ(detail["id"], 4);
    EXPECT_EQ(detail["handler"], 11);
    EXPECT_EQ(detail["payload"], nlohmann::json::parse(c.payload));
  }
}

}  // namespace
}  // namespace korvel
