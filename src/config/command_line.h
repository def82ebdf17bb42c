#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The program's few arguments: it takes none but the two that every packager and user tries
// first, answered before anything else starts, display or configuration included.
namespace korvel {

inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";
// Ends with the argument, quoted as it was given.
inline constexpr std::string_view kUnknownArgumentMessage = "unknown argument: ";

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 2;

// What the arguments ask for when they ask for something other than a run of the program.
struct CommandLineAnswer {
  std::string text;  // whole lines, each ending in a line break
  bool on_error_stream;
  int exit_status;
};

// Nothing for no arguments (the program runs); otherwise what to print and the status to end
// with. `arguments` are those after the program's name.
std::optional<CommandLineAnswer> answer_command_line(std::span<const std::string_view> arguments);

// For main(): prints the answer to `argv` when there is one and gives its exit status.
std::optional<int> answer_command_line(int argc, const char* const* argv);

}  // namespace korvel
