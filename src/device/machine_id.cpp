#include "device/machine_id.h"

#include <cstring>
#include <optional>

#if defined(__APPLE__)
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#else
#include <systemd/sd-id128.h>
#endif

namespace korvel {
namespace {

#if !defined(__APPLE__)
// The application ID that keys the machine ID (64df4d80-b623-44ef-8c3d-9e386c09ffb6). It must
// never change: every installed device's identifier is derived from it, and a new value would
// give every device a new identity on the platform.
constexpr sd_id128_t kKorvelAppId = {.bytes = {0x64, 0xdf, 0x4d, 0x80, 0xb6, 0x23, 0x44, 0xef, 0x8c,
                                               0x3d, 0x9e, 0x38, 0x6c, 0x09, 0xff, 0xb6}};
#endif

constexpr std::string_view kUuidKey = "\"IOPlatformUUID\"";

// ioreg indents properties with spaces and, in tree views, draws the tree with '|'.
constexpr std::string_view kLinePrefix = " \t|";
constexpr std::string_view kSpaces = " \t";

std::string_view skip(std::string_view text, std::string_view characters) {
  std::size_t first = text.find_first_not_of(characters);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The quoted value of a `"IOPlatformUUID" = "..."` line, or nullopt for any other line.
std::optional<std::string_view> platform_uuid_value(std::string_view line) {
  line = skip(line, kLinePrefix);
  if (!line.starts_with(kUuidKey)) {
    return std::nullopt;
  }
  line = skip(line.substr(kUuidKey.size()), kSpaces);
  if (!line.starts_with('=')) {
    return std::nullopt;
  }
  line = skip(line.substr(1), kSpaces);
  if (!line.starts_with('"')) {
    return std::nullopt;
  }
  std::size_t close = line.find('"', 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return line.substr(1, close - 1);
}

}  // namespace

Result<std::string> parse_ioreg_platform_uuid(std::string_view ioreg_output) {
  while (!ioreg_output.empty()) {
    std::size_t newline = ioreg_output.find('\n');
    std::string_view line = ioreg_output.substr(0, newline);
    ioreg_output =
        newline == std::string_view::npos ? std::string_view() : ioreg_output.substr(newline + 1);
    if (auto value = platform_uuid_value(line)) {
      if (value->empty()) {
        return failure("The IOPlatformUUID in the registry listing is empty");
      }
      return std::string(*value);
    }
  }
  return failure("The registry listing has no IOPlatformUUID");
}

#if !defined(__APPLE__)

Result<std::string> linux_machine_id() {
  sd_id128_t id{};
  int error = sd_id128_get_machine_app_specific(kKorvelAppId, &id);
  if (error < 0) {
    return failure("Cannot read the machine ID: " + std::string(std::strerror(-error)));
  }
  char text[SD_ID128_UUID_STRING_MAX];
  return std::string(sd_id128_to_uuid_string(id, text));
}

#else

Result<std::string> macos_machine_id() {
  std::FILE* listing = ::popen("/usr/sbin/ioreg -rd1 -c IOPlatformExpertDevice", "r");
  if (listing == nullptr) {
    return failure("Cannot run ioreg: " + std::string(std::strerror(errno)));
  }
  std::string output;
  char buffer[4096];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, listing)) {
    output.append(buffer, count);
  }
  int status = ::pclose(listing);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return failure("ioreg did not finish successfully");
  }
  return parse_ioreg_platform_uuid(output);
}

#endif

Result<std::string> system_machine_id() {
#if defined(__APPLE__)
  return macos_machine_id();
#else
  return linux_machine_id();
#endif
}

}  // namespace korvel
