#include "device_identity.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "file_io.h"
#include "utf8.h"

namespace korvel {
namespace {

constexpr char kDeviceIdFileName[] = "device_id.txt";

// Unicode White_Space: the ASCII blanks and controls, and the no-break, typographic, line and
// paragraph separators that an editor may leave around a pasted identifier.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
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

// The stored identifier, or nullopt when the file is missing, cannot be read, is not UTF-8 or
// holds nothing but whitespace.
std::optional<std::string> read_stored_identifier(const std::filesystem::path& path) {
  Result<std::string> text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) {
    return std::nullopt;
  }
  std::string_view identifier = trim_whitespace(*text);
  if (identifier.empty()) {
    return std::nullopt;
  }
  return std::string(identifier);
}

std::string device_identifier(const DeviceIdentitySources& sources) {
  Result<std::filesystem::path> folder = sources.data_dir();
  if (!folder) {
    // Nowhere to keep it, so the machine identifier is not asked for either.
    return sources.random_id();
  }
  // A folder that cannot be created shows up as a failed read and a failed write below.
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);

  std::filesystem::path file = *folder / kDeviceIdFileName;
  if (auto stored = read_stored_identifier(file)) {
    return *stored;
  }
  Result<std::string> machine = sources.machine_id();
  std::string identifier = machine ? machine.value() : sources.random_id();
  // A failed write leaves this run's identifier in use; the next run derives it again.
  (void)write_file_atomically(file, identifier);
  return identifier;
}

}  // namespace

DeviceInfo get_device_info(const DeviceIdentitySources& sources) {
  DeviceInfo info;
  info.device_id = device_identifier(sources);
  info.device_type = "desktop";
  info.os = sources.os_label();
  info.app_version = "1.0.0";
  return info;
}

}  // namespace korvel
