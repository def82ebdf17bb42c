#include "shell/shell_window_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_process_recovery.h"
#include "support/expect_failure.h"
#include "support/line_collector.h"

namespace korvel {
namespace {

// The toolkit's part recorded: what ran in the page, what was loaded and shown.
class RecordedWindow : public ShellWindowBase {
 public:
  RecordedWindow() : ShellWindowBase("main") {}

  // The toolkit's facts, as a back end hands them over.
  void focus(bool focused) { focus_happened(focused); }
  void frame(int x, int y, int width, int height) { frame_happened(x, y, width, height); }
  void committed() { document_committed_happened(); }
  void loaded() { document_loaded_happened(); }

  std::vector<std::string> ran;  // in the page, in order
  std::vector<std::string> ran_in_bridge_world;
  std::vector<std::string> loads;
  std::vector<std::string> messages;
  int closes = 0;

  Status set_always_on_top(bool) override { return {}; }
  Status set_decorations(bool) override { return {}; }
  Status set_shown_in_taskbar(bool) override { return {}; }
  // At once: what is waited for is the delay, not the order.
  void run_after(std::chrono::milliseconds, std::function<void()> job) override { job(); }
  bool is_maximized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_minimized() const override { return false; }
  bool is_focused() const override { return false; }
  bool is_decorated() const override { return true; }
  bool is_resizable() const override { return true; }
  bool is_maximizable() const override { return true; }
  bool is_minimizable() const override { return true; }
  bool is_closable() const override { return true; }
  bool is_visible() const override { return true; }
  std::string title() const override { return "Korvel"; }
  int scale_factor() const override { return 1; }
  LogicalRect inner_rect() const override { return {}; }
  LogicalRect outer_rect() const override { return {}; }
  LogicalRect view_rect() const override { return {}; }
  bool prefers_dark_theme() const override { return false; }
  std::string engine_version() const override { return "1.2.3"; }
  std::optional<MonitorFacts> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorFacts> primary_monitor() const override { return std::nullopt; }
  std::vector<MonitorFacts> monitors() const override { return {}; }
  void toggle_maximize() override {}
  void toggle_devtools() override {}

 protected:
  void hand_over_script_impl(std::string script) override { ran.push_back(std::move(script)); }
  void evaluate_impl(const std::string& script) override { ran.push_back(script); }
  void evaluate_in_bridge_world_impl(const std::string& script) override {
    ran_in_bridge_world.push_back(script);
  }
  void close_impl() override { ++closes; }
  void load_page_impl(const std::string& url) override { loads.push_back(url); }
  void show_message_impl(const std::string& text) override { messages.push_back(text); }
};

TEST(ShellWindowBaseTest, ScriptsWaitForTheFirstDocumentAndAClosedWindowRefusesThem) {
  RecordedWindow window;
  ASSERT_TRUE(window.eval_script("a").ok());
  ASSERT_TRUE(window.eval_script("b").ok());
  EXPECT_TRUE(window.ran.empty());
  window.loaded();
  ASSERT_TRUE(window.eval_script("c").ok());
  EXPECT_EQ(window.ran, (std::vector<std::string>{"a", "b", "c"}));
  window.close();
  window.close();
  EXPECT_EQ(window.closes, 1);
  const Status refused = window.eval_script("d");
  ASSERT_FAILURE(refused, "the window \"main\" is closed");
}

TEST(ShellWindowBaseTest, ACloseRequestGoesToTheHandlersThatAskedForIt) {
  RecordedWindow unwatched;
  unwatched.request_close();
  EXPECT_TRUE(unwatched.is_closed());

  RecordedWindow watched;
  std::vector<WindowEventKind> seen;
  watched.on_window_event([&](WindowEventKind kind) { seen.push_back(kind); });
  watched.focus(true);
  watched.frame(0, 0, 800, 600);
  watched.frame(0, 0, 800, 600);  // no change: nothing to tell
  watched.frame(10, 0, 800, 600);
  watched.focus(false);
  watched.request_close();
  EXPECT_FALSE(watched.is_closed());  // the handler closes when it is ready
  EXPECT_EQ(seen, (std::vector<WindowEventKind>{WindowEventKind::kFocused,
                                                WindowEventKind::kResized, WindowEventKind::kMoved,
                                                WindowEventKind::kMoved, WindowEventKind::kBlurred,
                                                WindowEventKind::kCloseRequested}));
}

TEST(ShellWindowBaseTest, PageEventsReachNativeListenersAndThePagesOwnUntilItsDocumentGoes) {
  RecordedWindow window;
  std::vector<std::string> payloads;
  window.listen("user-activity", [&](const std::string& payload) { payloads.push_back(payload); });
  const std::int64_t id = window.listen_from_page("user-activity", 42);
  window.deliver_app_event("user-activity", "{\"x\":1}");
  EXPECT_EQ(payloads, std::vector<std::string>{"{\"x\":1}"});
  ASSERT_EQ(window.ran_in_bridge_world.size(), 1u);
  EXPECT_NE(window.ran_in_bridge_world[0].find("__korvelDeliverEvent("), std::string::npos);
  EXPECT_NE(window.ran_in_bridge_world[0].find("\\\"id\\\":" + std::to_string(id)),
            std::string::npos)
      << window.ran_in_bridge_world[0];
  window.committed();
  window.deliver_app_event("user-activity", "{}");
  EXPECT_EQ(window.ran_in_bridge_world.size(), 1u);
}

// The page process dies before its document has loaded, again and again, until the restarts
// are spent: the window shows its message, and the scripts the program keeps handing over (the
// device injection every 10 s, one per window move) no longer pile up for a document that will
// never come.
TEST(ShellWindowBaseTest, OnceTheRestartsAreSpentNoScriptWaitsForADocument) {
  auto window = std::make_shared<RecordedWindow>();
  testing::LineCollector lines;
  PageProcessRecovery recovery(window, "korvel://localhost/", lines.sink());
  ASSERT_TRUE(window->eval_script("start-up").ok());
  window->loaded();
  const std::size_t budget = PageRestartPolicy{}.max_restarts;
  for (std::size_t end = 0; end <= budget; ++end) {
    recovery.page_process_ended(PageProcessEnd::kCrashed);
  }
  EXPECT_EQ(window->loads.size(), budget);
  ASSERT_EQ(window->messages, std::vector<std::string>{kPageGaveUpMessage});
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(window->eval_script("device injection").ok());
  }
  EXPECT_EQ(window->scripts_waiting(), 0u);
  EXPECT_EQ(window->ran, std::vector<std::string>{"start-up"});
}

// A restart runs the start-up scripts again in the new document, before the ones handed over
// since.
TEST(ShellWindowBaseTest, ARestartedPageGetsTheStartUpScriptsAgainFirst) {
  auto window = std::make_shared<RecordedWindow>();
  testing::LineCollector lines;
  PageProcessRecovery recovery(window, "korvel://localhost/", lines.sink());
  ASSERT_TRUE(window->eval_script("identity").ok());
  window->loaded();
  recovery.page_process_ended(PageProcessEnd::kExceededMemoryLimit);
  EXPECT_EQ(window->loads, std::vector<std::string>{"korvel://localhost/"});
  ASSERT_TRUE(window->eval_script("moved").ok());
  window->loaded();
  EXPECT_EQ(window->ran, (std::vector<std::string>{"identity", "identity", "moved"}));
  EXPECT_EQ(lines.lines(),
            (testing::Lines{"The page process exceeded its memory limit; loading the dashboard "
                            "again in 2 s."}));
}

}  // namespace
}  // namespace korvel
