#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_dispatcher.h"
#include "support/line_collector.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace korvel::testing {

// The command layer as the shell drives it, in a temporary home: a real dispatcher and worker
// pool, real files, a recording main window and collected output lines. Device information is
// stored as the setup step would.
// The argument object of the commands that take a record: {"timeData": record}.
inline std::string time_data_arguments(const std::string& record) {
  return R"({"timeData":)" + record + "}";
}

// A load's answer without the identities the run gives each entry: what the file form holds,
// for comparing with a record written out in a test.
inline std::string load_answer_without_pieces(const std::string& answer) {
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(answer);
  if (record.is_object() && record.contains("sessions") && record["sessions"].is_array()) {
    for (auto& session : record["sessions"]) {
      session.erase("pieces");
    }
  }
  return record.dump();
}

class CommandHarness {
 public:
  explicit CommandHarness(std::string base_url = "http://127.0.0.1:9");
  ~CommandHarness();

  // Calls a command through the bridge's reading of the call text and waits for its one answer.
  // Nothing when the name is unknown; a call text that cannot be read is answered with the
  // bridge's rejection.
  std::optional<Result<std::string>> call(const std::string& name,
                                          const std::string& arguments_json = "{}");
  // The same for a whole call text {"cmd", "args", ...} as the page sends it.
  std::optional<Result<std::string>> call_text(const std::string& call_json);

  TempHome& home() { return home_; }
  std::filesystem::path time_data_path() const { return home_.data_dir() / "time_data.json"; }
  CommandContext& context() { return *context_; }
  RecordingWindow& window() { return *window_; }
  Lines lines() const { return lines_.lines(); }
  // From now on the shell has no window "main". REQUIRES: no call in flight.
  void remove_main_window();
  // The program starts again on the same home, with what the files hold and nothing else; the
  // clock and the printed lines carry over. REQUIRES: no call in flight.
  void restart();

  static const DeviceInfo kDevice;

 private:
  std::shared_ptr<CommandContext> new_context() const;

  std::string base_url_;
  TempHome home_;
  std::shared_ptr<RecordingWindow> window_;
  std::shared_ptr<CommandContext> context_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  LineCollector lines_;
};

}  // namespace korvel::testing
