#include "platform/glib/masking_log_writer.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/uri_userinfo.h"

namespace korvel::glib {

GLogWriterOutput masking_log_writer(GLogLevelFlags level, const GLogField* fields, gsize count,
                                    gpointer unused) {
  // Masked copies of the text fields; the others go on as they came. A field given with a
  // length may hold bytes of any kind; only the message is known to be text then.
  std::vector<GLogField> masked(fields, fields + count);
  std::vector<std::string> texts;
  texts.reserve(count);  // no reallocation: the fields point into it
  for (GLogField& field : masked) {
    const bool message = std::string_view(field.key) == "MESSAGE";
    if (field.value == nullptr || (field.length >= 0 && !message)) {
      continue;
    }
    const auto* bytes = static_cast<const char*>(field.value);
    const std::string_view value =
        field.length < 0 ? std::string_view(bytes)
                         : std::string_view(bytes, static_cast<std::size_t>(field.length));
    if (value.find("://") == std::string_view::npos) {
      continue;
    }
    texts.push_back(mask_uri_userinfo(value));
    field.value = texts.back().c_str();
    field.length = -1;
  }
  return g_log_writer_default(level, masked.data(), masked.size(), unused);
}

void mask_addresses_in_glib_log() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(masking_log_writer, nullptr, nullptr); });
}

}  // namespace korvel::glib
