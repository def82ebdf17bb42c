/*
 * Checks the decision taken from an argument list: no value lets the program run, and a value
 * holds a text, the stream it belongs on and an exit status. Known options are answered with
 * status 0 and off the error stream, an unknown one on the error stream with status 2. Where
 * several arguments are given, an unknown one decides the answer, and otherwise the first known
 * one does.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvel {
namespace {

TEST(CommandLineTest, NoArgumentsRunTheProgram) {
  EXPECT_FALSE(answer_command_line(std::vector<std::string_view>{}).has_value());
}

TEST(CommandLineTest, EachArgumentListGetsItsAnswer) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string first_line;
    bool on_error_stream;
    int exit_status;
  } cases[] = {
      {{"--help"}, "Usage: korvel [--help | --version]", false, 0},
      {{"--version"}, "korvel 1.0.0", false, 0},
      {{"--version", "--help"}, "korvel 1.0.0", false, 0},
      {{"--help", "--version"}, "Usage: korvel [--help | --version]", false, 0},
      {{"-h"}, "korvel: unknown argument: \"-h\" (see korvel --help)", true, 2},
      {{"--HELP"}, "korvel: unknown argument: \"--HELP\" (see korvel --help)", true, 2},
      {{"--help="}, "korvel: unknown argument: \"--help=\" (see korvel --help)", true, 2},
      {{""}, "korvel: unknown argument: \"\" (see korvel --help)", true, 2},
      // A desktop launcher's file argument, and the unknown one named even after a known one.
      {{"/home/a/notes.pdf"},
       "korvel: unknown argument: \"/home/a/notes.pdf\" (see korvel --help)",
       true,
       2},
      {{"--help", "--display=:1"},
       "korvel: unknown argument: \"--display=:1\" (see korvel --help)",
       true,
       2},
      {{"two\nlines"}, "korvel: unknown argument: \"two?lines\" (see korvel --help)", true, 2},
  };
  for (const auto& c : cases) {
    std::string given;
    for (const auto argument : c.arguments) {
      // The brackets keep an empty argument visible in a failure trace: a single empty argument
      // shows as [] instead of nothing.
      given += "[" + std::string(argument) + "]";
    }
    SCOPED_TRACE(given);
    const auto answer = answer_command_line(c.arguments);
    ASSERT_TRUE(answer.has_value());
    const std::string& text = answer->text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    EXPECT_EQ(answer->on_error_stream, c.on_error_stream);
    EXPECT_EQ(answer->exit_status, c.exit_status);
    // The version answers and the errors must be a single line, so their first newline is also
    // their last character. The prefix "korvel 1" picks the version answers, since an error begins
    // with "korvel:" and the help with "Usage".
    if (c.exit_status != 0 || c.first_line.starts_with("korvel 1")) {
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "more than one line";
    }
  }
}

TEST(CommandLineTest, TheHelpNamesBothOptionsTheWayBackAndTheManual) {
  const auto answer = answer_command_line(std::vector<std::string_view>{"--help"});
  ASSERT_TRUE(answer.has_value());
  for (const char* part : {"--help", "--version", "Alt+Left", "Alt+Home", "korvel(1)"}) {
    EXPECT_NE(answer->text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace korvel
