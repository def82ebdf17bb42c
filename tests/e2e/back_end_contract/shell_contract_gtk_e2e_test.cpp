// The back-end contract suite on GTK 3 and WebKitGTK, under the test's virtual display.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <thread>

#include "page/embedded_assets.h"
#include "platform/gtk/gtk_shell.h"
#include "support/page_script_runner.h"
#include "support/shell_contract_suite.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

class GtkShellUnderTest : public ShellUnderTest {
 public:
  explicit GtkShellUnderTest(std::unique_ptr<gtk::GtkShell> shell) : shell_(std::move(shell)) {}
  ~GtkShellUnderTest() override {
    if (other_ != nullptr) {
      gtk_widget_destroy(other_);
    }
  }

  Shell& shell() override { return *shell_; }

  bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      if (!g_main_context_iteration(nullptr, FALSE)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return true;
  }

  Result<std::string> run_page_script(const std::string& body) override {
    ScriptOutcome outcome;
    start_page_script(view(), body, &outcome);
    if (!run_loop_until([&] { return outcome.result.has_value(); }, std::chrono::seconds(15))) {
      // The callback still holds a pointer to `outcome`; keep the loop away from it.
      ADD_FAILURE() << "page script did not finish in time: " << body;
      std::abort();
    }
    return *outcome.result;
  }

  void load(const std::string& url) override { webkit_web_view_load_uri(view(), url.c_str()); }

  std::string address() override {
    const char* uri = webkit_web_view_get_uri(view());
    return uri ? uri : "";
  }

  void end_page_process() override { webkit_web_view_terminate_web_process(view()); }

  void focus_elsewhere() override {
    if (other_ == nullptr) {
      other_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_default_size(GTK_WINDOW(other_), 200, 200);
      gtk_widget_show_all(other_);
    }
    gtk_window_present(GTK_WINDOW(other_));
  }

  void focus_main_window() override {
    gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))));
  }

 private:
  WebKitWebView* view() const { return shell_->main_web_view(); }

  std::unique_ptr<gtk::GtkShell> shell_;
  GtkWidget* other_ = nullptr;
};

std::unique_ptr<ShellUnderTest> make_gtk_shell(ContractShellOptions options) {
  // The focus moves between windows only where a window manager moves it.
  static WindowManager window_manager;
  gtk::GtkShellOptions gtk_options;
  gtk_options.assets = &embedded_asset_table();
  gtk_options.base_url = std::move(options.base_url);
  gtk_options.dispatcher = std::move(options.dispatcher);
  gtk_options.setup = std::move(options.setup);
  gtk_options.out = std::move(options.out);
  auto shell = gtk::GtkShell::create(std::move(gtk_options));
  if (!shell) {
    ADD_FAILURE() << "the GTK shell did not start: " << shell.error();
    return nullptr;
  }
  (*shell)->start();
  return std::make_unique<GtkShellUnderTest>(std::move(shell).value());
}

INSTANTIATE_TEST_SUITE_P(Gtk, ShellContractTest, ::testing::Values(BackEnd{"Gtk", make_gtk_shell}),
                         back_end_name);

}  // namespace
}  // namespace korvel::testing
