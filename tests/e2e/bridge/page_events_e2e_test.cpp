/*
 * Scripts run in the dashboard page subscribe to events, emit them and unsubscribe through invoke,
 * and the tests compare what reached the page with exact lists. The collector put ahead of each
 * body by run records deliveries in window.__heard, which lasts as long as the document and so is
 * shared by successive scripts. Bodies empty it with splice(0), so the next one counts from zero.
 * They emit, wait for the expected number, then settle so that a surplus delivery shows too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"

namespace korvel::testing {
namespace {

// Collects in the page what reaches its listeners, as {handler, event, payload}, and lets the
// test wait for a number of them.
constexpr char kCollector[] = R"JS(
  window.__heard = window.__heard || [];
  if (!window.__collecting) {
    window.__collecting = true;
    window.addEventListener("korvel:event", (e) => {
      const d = JSON.parse(e.detail);
      window.__heard.push([d.handler, d.event, d.payload]);
    });
  }
  const heardAtLeast = async (n) => {
    for (let i = 0; i < 200 && window.__heard.length < n; ++i) {
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  const settle = () => new Promise((r) => setTimeout(r, 400));
)JS";

// Repeating the collector in one document is harmless: __heard is kept, and __collecting prevents
// a second window listener that would record each delivery twice. A failed script is a non-fatal
// failure here and yields null.
nlohmann::json run(AppHarness& harness, const std::string& body) {
  auto outcome = harness.run_page_script(std::string(kCollector) + body);
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  return outcome.ok() ? nlohmann::json::parse(*outcome) : nlohmann::json();
}

TEST(PageEventsTest, ListenersHearEveryWayOfEmittingUntilTheyStop) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  std::vector<std::string> native;
  harness.app().shell().window("main")->listen(
      "probe", [&](const std::string& payload) { native.push_back(payload); });

  // Handlers 7 and 8 each get the three emits that reach this window, 2 x 3 = 6 entries, hence
  // heardAtLeast(6). The emit to elsewhere and the listener on other must add none.
  auto first = run(harness, R"JS(
    const a = await invoke("plugin:event|listen", { event: "probe", handler: 7 });
    const b = await invoke("plugin:event|listen", { event: "probe", handler: 8 });
    await invoke("plugin:event|listen", { event: "other", handler: 9 });
    await invoke("plugin:event|emit", { event: "probe", payload: { n: 1 } });
    window.dispatchEvent(new CustomEvent("korvel:emit",
        { detail: JSON.stringify({ event: "probe", payload: "two" }) }));
    await invoke("plugin:event|emit_to", { target: "main", event: "probe", payload: 3 });
    await invoke("plugin:event|emit_to", { target: "elsewhere", event: "probe", payload: 4 });
    await heardAtLeast(6);
    await settle();
    return { ids: [a, b], heard: window.__heard.splice(0) };
  )JS");
  // Fatal, because the next script is built from this id; the null of a failed run stops here.
  ASSERT_TRUE(first["ids"][0].is_number_integer()) << first;
  EXPECT_NE(first["ids"][0], first["ids"][1]);
  EXPECT_EQ(first["heard"], nlohmann::json::parse(R"([
    [7,"probe",{"n":1}], [8,"probe",{"n":1}],
    [7,"probe","two"], [8,"probe","two"],
    [7,"probe",3], [8,"probe",3]])"));
  // The native side hears the same emits as before.
  EXPECT_EQ(native, (std::vector<std::string>{R"({"n":1})", R"("two")", "3"}));

  // Unlisten takes the id that listen returned for handler 7, not the handler number. The first
  // script's listeners are still registered, as the document is the same.
  const std::string stop =
      "const stopped = await invoke('plugin:event|unlisten', "
      "{ event: 'probe', eventId: " +
      first["ids"][0].dump() + R"JS( });
    await invoke("plugin:event|emit", { event: "probe", payload: "after" });
    await invoke("plugin:event|emit", { event: "other", payload: "o" });
    await heardAtLeast(2);
    await settle();
    return { stopped, heard: window.__heard.splice(0) };
  )JS";
  auto second = run(harness, stop);
  EXPECT_TRUE(second["stopped"].is_null()) << second;
  EXPECT_EQ(second["heard"], nlohmann::json::parse(R"([[8,"probe","after"], [9,"other","o"]])"));
}

TEST(PageEventsTest, ANewDocumentStartsWithoutTheOldListeners) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  run(harness, R"JS(
    await invoke("plugin:event|listen", { event: "probe", handler: 7 });
    return null;
  )JS");
  ASSERT_TRUE(harness.load("korvel://localhost/"));
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The first emit should reach nobody, so there is no number to wait for and settle alone gives a
  // leftover listener its time. Handler 21 differs from the old 7, so either list would reveal an
  // old listener.
  auto after = run(harness, R"JS(
    await invoke("plugin:event|emit", { event: "probe", payload: "stale" });
    await settle();
    const stale = window.__heard.splice(0);
    await invoke("plugin:event|listen", { event: "probe", handler: 21 });
    await invoke("plugin:event|emit", { event: "probe", payload: "fresh" });
    await heardAtLeast(1);
    await settle();
    return { stale, fresh: window.__heard.splice(0) };
  )JS");
  EXPECT_EQ(after["stale"], nlohmann::json::array()) << after;
  EXPECT_EQ(after["fresh"], nlohmann::json::parse(R"([[21,"probe","fresh"]])")) << after;
}

TEST(PageEventsTest, MalformedListenCallsAreRefused) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"invoke('plugin:event|listen', { event: 'probe' })",
       "event.listen needs the page's callback number handler"},
      {"invoke('plugin:event|listen', { event: 'probe', handler: 'x' })",
       "event.listen needs the page's callback number handler"},
      {"invoke('plugin:event|listen', { handler: 1 })", "event.listen needs an event name"},
      {"invoke('plugin:event|unlisten', { event: 'probe' })",
       "event.unlisten needs the listener id eventId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // An accepted call returns 'resolved', which equals none of the expected errors, so it fails
    // the comparison below. The result is JSON text, hence the parse there.
    auto rejected = harness.run_page_script(std::string("try { await ") + c.call +
                                            "; return 'resolved'; } catch (e) { return e; }");
    ASSERT_TRUE(rejected.ok()) << rejected.error();
    EXPECT_EQ(nlohmann::json::parse(*rejected), c.error);
  }
}

}  // namespace
}  // namespace korvel::testing
