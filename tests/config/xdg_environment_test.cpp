/*
 * Checks which XDG variables have to be changed because they hold relative paths. The rule reads
 * the variables through a lookup function and returns a list of changes, so a map can stand in for
 * the environment here. A change with a value replaces the variable, and one without a value
 * removes it.
 */
#include "config/xdg_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvel {
namespace {

TEST(XdgEnvironmentTest, RelativePathsAreTakenOutAndAbsoluteOnesKept) {
  using Variables = std::map<std::string, std::string>;
  using Changes = std::vector<XdgVariableChange>;
  // In the list case, "share" and the two empty entries fall out, and the absolute entries keep
  // their order. A variable that was empty from the start needs no change.
  struct Case {
    const char* what;
    Variables variables;
    Changes changes;
  } cases[] = {
      {"none set", {}, {}},
      {"all absolute",
       {{"XDG_DATA_HOME", "/h/d"},
        {"XDG_CACHE_HOME", "/h/c"},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}},
       {}},
      {"empty values stay", {{"XDG_CACHE_HOME", ""}, {"XDG_DATA_DIRS", ""}}, {}},
      {"relative folders go",
       {{"XDG_DATA_HOME", "relative/data"},
        {"XDG_CONFIG_HOME", "./config"},
        {"XDG_CACHE_HOME", "~/.cache"},
        {"XDG_STATE_HOME", "/h/s"},
        {"XDG_RUNTIME_DIR", "run"}},
       {{"XDG_DATA_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_CACHE_HOME", std::nullopt},
        {"XDG_RUNTIME_DIR", std::nullopt}}},
      {"a list keeps its absolute entries",
       {{"XDG_DATA_DIRS", "share:/usr/local/share::/usr/share:"}},
       {{"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}}},
      {"a list of relative entries goes",
       {{"XDG_CONFIG_DIRS", "etc/xdg:xdg"}},
       {{"XDG_CONFIG_DIRS", std::nullopt}}},
      {"other variables are not looked at",
       {{"HOME", "relative"}, {"XDG_SESSION_TYPE", "x11"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional(found->second);
    };
    const Changes changes = relative_xdg_changes(lookup);
    // Results are compared by position, so the order of the changes counts too; the size is
    // asserted first to keep the index inside both lists.
    ASSERT_EQ(changes.size(), c.changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].name, c.changes[i].name);
      EXPECT_EQ(changes[i].value, c.changes[i].value) << changes[i].name;
    }
  }
}

}  // namespace
}  // namespace korvel
