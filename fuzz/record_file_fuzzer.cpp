// The stored record as it is read at start-up: any text at all in time_data.json.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_document.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "time_record/time_data.h"

namespace {

// A fault quotes at most a short start of what it complains about, however long the text.
constexpr std::size_t kMaxFaultBytes = 1024;

std::string shown(const korvel::Result<korvel::LocalTimeData>& result) {
  if (!result) {
    return "fault: " + result.error();
  }
  const korvel::Result<std::string> text = korvel::local_time_data_to_file_text(*result);
  return text ? "record: " + *text : "record that cannot be written: " + text.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::string_view text = fuzz::as_text(data, size);
  const Result<LocalTimeData> from_text = local_time_data_from_text(text);
  if (!from_text) {
    KORVEL_FUZZ_CHECK(from_text.error().size() <= kMaxFaultBytes, from_text.error());
  }

  // The page's argument is read by the same rules from its parsed document: the same record or
  // the same fault, and text that does not parse is no record.
  const Result<JsonDocument> document = parse_json_document(text);
  if (document) {
    const Result<LocalTimeData> from_document = local_time_data_from_document(*document);
    KORVEL_FUZZ_CHECK(shown(from_document) == shown(from_text),
                      "text " + shown(from_text) + "\n  document " + shown(from_document));
  } else {
    KORVEL_FUZZ_CHECK(!from_text && from_text.error() == document.error(),
                      "parse: " + document.error() + "\n  text " + shown(from_text));
  }

  if (!from_text) {
    return 0;
  }
  // What was read is written, and the written form reads back to the same record and writes
  // again to the same text.
  const Result<std::string> written = local_time_data_to_file_text(*from_text);
  KORVEL_FUZZ_CHECK(written.ok(), written.error());
  const Result<LocalTimeData> reread = local_time_data_from_text(*written);
  KORVEL_FUZZ_CHECK(reread.ok() && *reread == *from_text,
                    "wrote " + *written + "\n  read back " + shown(reread));
  const Result<std::string> rewritten = local_time_data_to_file_text(*reread);
  KORVEL_FUZZ_CHECK(
      rewritten.ok() && *rewritten == *written,
      "wrote " + *written + "\n  then " + (rewritten ? *rewritten : rewritten.error()));
  return 0;
}
