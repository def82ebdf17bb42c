/*
 * Swaps the home folder of the whole process for a temporary one, and reads and writes files for
 * tests. The old variables are saved before the first change and put back at the end, so objects
 * whose lifetimes overlap must end in reverse order.
 */
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel::testing {
namespace {

std::optional<std::string> get_variable(const char* name) {
  const char* value = std::getenv(name);
  // Keeps unset apart from empty, so that restoring removes a variable that was not there before.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

TempHome::TempHome()
    : saved_home_(get_variable("HOME")), saved_xdg_data_home_(get_variable("XDG_DATA_HOME")) {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvel-home-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, so path_ can be taken from it just afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary home folder";
  }
  path_ = pattern;
  ::setenv("HOME", path_.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
}

TempHome::~TempHome() {
  restore_variable("HOME", saved_home_);
  restore_variable("XDG_DATA_HOME", saved_xdg_data_home_);
  std::error_code ignored;
  // A test may have taken rights away from the folder; without them remove_all could not empty it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // ASSERT_TRUE needs a function returning void, so an unreadable file is reported here and yields
  // an empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace korvel::testing
