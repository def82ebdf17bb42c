#include "device/device_identity.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file_io.h"
#include "base/utf8.h"
#include "data_folder/private_folder.h"

namespace korvel {
namespace {

// Room for the longest usable identifier with whitespace around it. A larger file cannot hold
// a usable one, so no more of it is read.
constexpr std::size_t kDeviceIdFileReadLimit = 4096;

// Unicode White_Space: the ASCII blanks and controls, and the no-break, typographic, line and
// paragraph separators that an editor may leave around a pasted identifier.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The C0 and C1 controls, DEL, and the two Unicode line breaks.
bool is_control_or_line_break(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// REQUIRES: is_valid_utf8(text)
std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    CodePoint first = *decode_utf8_at(text, 0);
    if (!is_whitespace(first.value)) {
      break;
    }
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    CodePoint last = *decode_utf8_at(text, start);
    if (!is_whitespace(last.value)) {
      break;
    }
    text.remove_suffix(last.length);
  }
  return text;
}

void report_unusable_file(const LineSink& out, const std::string& why) {
  out(std::string("Ignoring ") + kDeviceIdFileName + ": " + why +
      "; the identifier is derived again");
}

// The stored identifier, or nullopt when the file is missing, cannot be read, is not UTF-8,
// holds nothing but whitespace or holds no usable identifier. Each reason but the first two
// ordinary ones (no file yet, a blank file) is reported.
std::optional<std::string> read_stored_identifier(const std::filesystem::path& path,
                                                  const LineSink& out) {
  Result<std::optional<std::string>> text = read_file_if_present(path, kDeviceIdFileReadLimit);
  if (!text) {
    report_unusable_file(out, "it cannot be read: " + text.error());
    return std::nullopt;
  }
  if (!text.value()) {
    return std::nullopt;
  }
  const std::string& content = *text.value();
  if (!is_valid_utf8(content)) {
    report_unusable_file(out, "it is not UTF-8 text");
    return std::nullopt;
  }
  std::string_view identifier = trim_whitespace(content);
  if (identifier.empty()) {
    return std::nullopt;
  }
  if (auto fault = device_id_fault(identifier)) {
    report_unusable_file(out, *fault);
    return std::nullopt;
  }
  return std::string(identifier);
}

// The machine identifier when the machine reports a usable one, else a new random one.
std::string derived_identifier(const DeviceIdentitySources& sources) {
  Result<std::string> machine = sources.machine_id();
  if (!machine) {
    return sources.random_id();
  }
  if (auto fault = device_id_fault(machine.value())) {
    sources.out("Ignoring the machine identifier: " + *fault + "; a random identifier is used");
    return sources.random_id();
  }
  return machine.value();
}

std::string read_or_store_device_identifier(const DeviceIdentitySources& sources) {
  Result<std::filesystem::path> folder = sources.data_dir();
  if (!folder) {
    // Nowhere to keep it, so the machine identifier is not asked for either.
    return sources.random_id();
  }
  // A folder that cannot be created shows up as a failed read and a failed write below.
  (void)make_private_folder(*folder);

  std::filesystem::path file = *folder / kDeviceIdFileName;
  if (auto stored = read_stored_identifier(file, sources.out)) {
    return *stored;
  }
  std::string identifier = derived_identifier(sources);
  // A failed write leaves this run's identifier in use; the next run derives it again.
  (void)write_file_atomically(file, identifier);
  return identifier;
}

}  // namespace

std::optional<std::string> device_id_fault(std::string_view identifier) {
  if (identifier.empty()) {
    return "it is empty";
  }
  if (identifier.size() > kMaxDeviceIdBytes) {
    return "it has " + std::to_string(identifier.size()) + " bytes, more than the " +
           std::to_string(kMaxDeviceIdBytes) + " an identifier may have";
  }
  if (!is_valid_utf8(identifier)) {
    return "it is not UTF-8 text";
  }
  for (std::size_t position = 0; position < identifier.size();) {
    const CodePoint c = *decode_utf8_at(identifier, position);
    if (is_control_or_line_break(c.value)) {
      return "it holds a control character or line break (" + code_point_name(c.value) + ")";
    }
    position += c.length;
  }
  return std::nullopt;
}

DeviceInfo get_device_info(const DeviceIdentitySources& sources) {
  DeviceInfo info;
  info.device_id = read_or_store_device_identifier(sources);
  info.device_type = "desktop";
  info.os = sources.os_label();
  info.app_version = kReportedAppVersion;
  return info;
}

}  // namespace korvel
