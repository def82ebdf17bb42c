#include "config/command_line.h"

#include <cstdio>
#include <vector>

#include "config/identity.h"

namespace korvel {
namespace {

std::string help_text() {
  const std::string name = identity::kPackageName;
  return "Usage: " + name + " [--help | --version]\n" + identity::kDescription +
         ": the dashboard of the learning platform in a window of its own.\n"
         "\n"
         "Without arguments " +
         name +
         " opens its window; it needs a graphical session.\n"
         "  --help     show this help and end\n"
         "  --version  show the version and end\n"
         "\n"
         "In the window, Alt+Left and Alt+Right (or the mouse's back and forward buttons) go\n"
         "back and forward, and Alt+Home returns to the dashboard from any page.\n"
         "See " +
         name + "(1).\n";
}

// The argument as one line: a control character (a line break given in quotes) shows as "?".
std::string printable(std::string_view argument) {
  std::string text(argument);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return text;
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    return std::nullopt;
  }
  const auto known = [](std::string_view argument) {
    return argument == kHelpOption || argument == kVersionOption;
  };
  for (const std::string_view argument : arguments) {
    if (!known(argument)) {
      return CommandLineAnswer{
          std::string(identity::kPackageName) + ": " + std::string(kUnknownArgumentMessage) + "\"" +
              printable(argument) + "\" (see " + identity::kPackageName + " --help)\n",
          true, kExitUsage};
    }
  }
  // Only the two known ones: the first decides, as "--version --help" shows the version.
  if (arguments.front() == kHelpOption) {
    return CommandLineAnswer{help_text(), false, kExitSuccess};
  }
  return CommandLineAnswer{std::string(identity::kPackageName) + " " + identity::kVersion + "\n",
                           false, kExitSuccess};
}

std::optional<int> answer_command_line(int argc, const char* const* argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto answer = answer_command_line(arguments);
  if (!answer) {
    return std::nullopt;
  }
  std::FILE* stream = answer->on_error_stream ? stderr : stdout;
  std::fputs(answer->text.c_str(), stream);
  // A full disk or a closed pipe under --version is a failure the caller must see.
  if (std::fflush(stream) != 0 && answer->exit_status == kExitSuccess) {
    return 1;
  }
  return answer->exit_status;
}

}  // namespace korvel
