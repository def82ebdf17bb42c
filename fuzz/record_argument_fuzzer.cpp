// The record as the page hands it over: the argument object of a save or sync call, parsed
// first and then read from its document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_document.h"
#include "commands/command_arguments.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "time_record/time_data.h"

namespace {

using korvel::LocalTimeData;
using korvel::Result;

std::string shown(const LocalTimeData& record) {
  return "record: " + korvel::local_time_data_to_ordered_json(record).dump();
}

std::string shown(const Result<LocalTimeData>& result) {
  return result ? shown(*result) : "fault: " + result.error();
}

// A record read from the page goes back to it in the bridge form and is stored in the file
// form; both read back to the same record.
void check_round_trips(const LocalTimeData& record) {
  using namespace korvel;
  const std::string bridge_text = local_time_data_to_ordered_json(record).dump();
  const Result<JsonDocument> bridge_document = parse_json_document(bridge_text);
  KORVEL_FUZZ_CHECK(bridge_document.ok(), bridge_text);
  const Result<LocalTimeData> from_bridge = local_time_data_from_document(*bridge_document);
  KORVEL_FUZZ_CHECK(from_bridge.ok() && *from_bridge == record,
                    bridge_text + "\n  read back " + shown(from_bridge));

  const Result<std::string> file_text = local_time_data_to_file_text(record);
  KORVEL_FUZZ_CHECK(file_text.ok(), file_text.error());
  const Result<LocalTimeData> from_file = local_time_data_from_text(*file_text);
  KORVEL_FUZZ_CHECK(from_file.ok() && *from_file == record,
                    *file_text + "\n  read back " + shown(from_file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const Result<JsonDocument> document = parse_json_document(fuzz::as_text(data, size));
  if (!document) {
    return 0;
  }

  // The whole input as the record itself.
  const Result<LocalTimeData> record = local_time_data_from_document(*document);
  if (record) {
    check_round_trips(*record);
  }

  // The whole input as the argument object around it, read as the commands read it.
  static constexpr std::array<ArgumentSpec, 1> kSpecs = {
      {{"timeData", ArgumentType::kLocalTimeData}}};
  const Result<CommandArguments> arguments =
      CommandArguments::read("saveTimeData", kSpecs, *document);
  if (arguments) {
    check_round_trips(arguments->time_data("timeData"));
  } else {
    KORVEL_FUZZ_CHECK(arguments.error().starts_with("invalid args `timeData` for command "
                                                    "`saveTimeData`: "),
                      arguments.error());
  }
  // Without repeated keys the document holds all the text says, so the argument reads as its
  // own text does when stored.
  const nlohmann::json& value = document->value;
  if (document->duplicates == nullptr && value.is_object() && value.contains("timeData")) {
    const Result<LocalTimeData> from_text = local_time_data_from_text(value.at("timeData").dump());
    const std::string expected =
        from_text
            ? shown(from_text)
            : "fault: invalid args `timeData` for command `saveTimeData`: " + from_text.error();
    const std::string seen =
        arguments ? shown(arguments->time_data("timeData")) : "fault: " + arguments.error();
    KORVEL_FUZZ_CHECK(seen == expected, "argument " + seen + "\n  text " + expected);
  }
  return 0;
}
