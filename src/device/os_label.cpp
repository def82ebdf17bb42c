#include "device/os_label.h"

#include <sys/utsname.h>

#include <charconv>
#include <filesystem>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cstring>
#endif

#include "base/file_io.h"
#include "base/utf8.h"

namespace korvel {
namespace {

constexpr std::string_view kUnknownSystem = "Unknown";
constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kAsciiWhitespace);
  if (first == std::string_view::npos) {
    return {};
  }
  std::size_t last = text.find_last_not_of(kAsciiWhitespace);
  return text.substr(first, last - first + 1);
}

std::string joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += ' ';
  text += second;
  return text;
}

// A version part as a decimal integer with an optional sign; anything else ("x", "", "15a", a
// number beyond int) counts as 0.
int version_number(std::string_view part) {
  if (part.size() > 1 && part.front() == '+' && part[1] != '-') {
    part.remove_prefix(1);  // from_chars takes a '-' but not a '+'
  }
  int value = 0;
  const char* end = part.data() + part.size();
  auto [stop, error] = std::from_chars(part.data(), end, value);
  if (error != std::errc() || stop != end) {
    return 0;
  }
  return value;
}

std::string_view macos_release_name(int major, int minor) {
  switch (major) {
    case 15:
      return "macOS Sequoia";
    case 14:
      return "macOS Sonoma";
    case 13:
      return "macOS Ventura";
    case 12:
      return "macOS Monterey";
    case 11:
      return "macOS Big Sur";
    case 10:
      if (minor == 15) {
        return "macOS Catalina";
      }
      if (minor == 14) {
        return "macOS Mojave";
      }
      return "macOS";
    default:
      return "macOS";
  }
}

// Characters that a backslash escapes inside double quotes, as in the shell; before any other
// character the backslash is kept.
bool escapable_in_double_quotes(char c) {
  return c == '"' || c == '\\' || c == '$' || c == '`';
}

// The value of an os-release assignment, written in the shell's quoting: plain text (a backslash
// escapes the next character), "double quotes" with the escapes above, and 'single quotes' taken
// literally, in any sequence. An unterminated quote makes the whole assignment malformed.
std::optional<std::string> unquote(std::string_view raw) {
  std::string value;
  std::size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < raw.size()) {
        char inner = raw[i++];
        if (inner == '"') {
          closed = true;
          break;
        }
        if (inner == '\\' && i < raw.size() && escapable_in_double_quotes(raw[i])) {
          inner = raw[i++];
        }
        value += inner;
      }
      if (!closed) {
        return std::nullopt;
      }
    } else if (c == '\'') {
      std::size_t close = raw.find('\'', i + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      value.append(raw.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\' && i + 1 < raw.size()) {
      value += raw[i + 1];
      i += 2;
    } else {
      value += c;
      ++i;
    }
  }
  return value;
}

struct OsRelease {
  std::optional<std::string> name;
  std::optional<std::string> version_id;
};

// One KEY=value assignment per line; blank lines, comments and lines that are not assignments
// are skipped. A later assignment of the same key wins, as when the shell sources the file.
OsRelease parse_os_release(std::string_view text) {
  OsRelease release;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    std::string_view key = trim(line.substr(0, equals));
    std::optional<std::string>* slot = key == "NAME"         ? &release.name
                                       : key == "VERSION_ID" ? &release.version_id
                                                             : nullptr;
    if (slot == nullptr) {
      continue;
    }
    // The label travels in a request header and a printed line, which a control character
    // (a carriage return, say) would break: such a value is malformed too.
    if (auto value = unquote(trim(line.substr(equals + 1)));
        value && !has_ascii_control_character(*value)) {
      *slot = std::move(value);
    }
  }
  return release;
}

#if !defined(__APPLE__)

// /etc/os-release wins whenever it exists; the copy in /usr/lib is only for systems without it.
std::optional<std::string> read_os_release() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      continue;
    }
    Result<std::string> text = read_whole_file(path);
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }
  return std::nullopt;
}

#endif

}  // namespace

std::string macos_os_label(std::string_view product_version, std::string_view system_name) {
  std::size_t dot = product_version.find('.');
  if (dot == std::string_view::npos) {
    return joined(system_name.empty() ? kUnknownSystem : system_name, product_version);
  }
  std::string_view after_major = product_version.substr(dot + 1);
  int major = version_number(product_version.substr(0, dot));
  int minor = version_number(after_major.substr(0, after_major.find('.')));
  return joined(macos_release_name(major, minor), product_version);
}

std::string linux_os_label(std::optional<std::string_view> os_release_text,
                           std::string_view kernel_name, std::string_view kernel_release) {
  if (os_release_text) {
    OsRelease release = parse_os_release(*os_release_text);
    if (release.name && !release.name->empty()) {
      if (release.version_id && !release.version_id->empty()) {
        return joined(*release.name, *release.version_id);
      }
      return *release.name;
    }
  }
  return joined(kernel_name.empty() ? kUnknownSystem : kernel_name, kernel_release);
}

#if defined(__APPLE__)

std::string current_os_label() {
  char version[256] = {};
  std::size_t size = sizeof version;
  std::string product_version;
  if (::sysctlbyname("kern.osproductversion", version, &size, nullptr, 0) == 0) {
    product_version.assign(version, ::strnlen(version, size));
  }
  struct utsname names {};
  std::string system_name = ::uname(&names) == 0 ? names.sysname : "";
  return macos_os_label(product_version, system_name);
}

#else

std::string current_os_label() {
  struct utsname names {};
  bool have_names = ::uname(&names) == 0;
  std::optional<std::string> os_release = read_os_release();
  return linux_os_label(os_release ? std::optional<std::string_view>(*os_release) : std::nullopt,
                        have_names ? names.sysname : "", have_names ? names.release : "");
}

#endif

}  // namespace korvel
