#include "shell/path_facility.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/expect_failure.h"

namespace korvel {
namespace {

using nlohmann::json;

PathEnvironment environment_at(const std::string& home) {
  PathEnvironment environment;
  environment.folders.home.home_variable = home;
  environment.folders.temp = "/var/tmp";
  environment.folders.resource = "/usr/share/korvel";
  environment.working_directory = "/work/dir";
  return environment;
}

TEST(PathFacilityTest, LexicalActionsFollowTheirDefinedEdgeCases) {
  const PathEnvironment environment = environment_at("/home/u");
  struct Case {
    const char* action;
    const char* arguments;
    json expected;
  } cases[] = {
      {"normalize", R"({"path": "a/./b//c/../d"})", "a/b/d"},
      {"normalize", R"({"path": ""})", "."},
      {"normalize", R"({"path": "a/b/"})", "a/b"},
      {"normalize", R"({"path": "///"})", "/"},
      {"normalize", R"({"path": "a/.."})", "."},
      {"normalize", R"({"path": "../../a"})", "../../a"},
      {"normalize", R"({"path": "/../a"})", "/a"},
      {"join", R"({"paths": ["a", "b/", "../c"]})", "a/c"},
      {"join", R"({"paths": ["a", "/b"]})", "a/b"},
      {"join", R"({"paths": ["", "a", ""]})", "a"},
      {"join", R"({"paths": []})", "."},
      {"join", R"({"paths": ["/", ".."]})", "/"},
      {"resolve", R"({"paths": ["a", "/b", "c"]})", "/b/c"},
      {"resolve", R"({"paths": ["x", "../y"]})", "/work/dir/y"},
      {"resolve", R"({"paths": []})", "/work/dir"},
      {"dirname", R"({"path": "/a/b/c.txt"})", "/a/b"},
      {"dirname", R"({"path": "a/b/"})", "a"},
      {"dirname", R"({"path": "a"})", "."},
      {"dirname", R"({"path": "/a"})", "/"},
      {"dirname", R"({"path": "/"})", "/"},
      {"dirname", R"({"path": ""})", "."},
      {"dirname", R"({"path": "a/.."})", "a"},
      {"basename", R"({"path": "/a/b.txt"})", "b.txt"},
      {"basename", R"({"path": "/a/b/"})", "b"},
      {"basename", R"({"path": "/"})", ""},
      {"basename", R"({"path": ""})", ""},
      {"basename", R"({"path": "/a/b.txt", "ext": ".txt"})", "b"},
      {"basename", R"({"path": "/a/.txt", "ext": ".txt"})", ".txt"},
      {"basename", R"({"path": "/a/b.txt", "ext": ".md"})", "b.txt"},
      {"extname", R"({"path": "a/b.tar.gz"})", ".gz"},
      {"extname", R"({"path": "a/b"})", ""},
      {"extname", R"({"path": "a/.bashrc"})", ""},
      {"extname", R"({"path": "a/.config.json"})", ".json"},
      {"extname", R"({"path": "a/b."})", "."},
      {"extname", R"({"path": "a/b.txt/"})", ".txt"},
      {"extname", R"({"path": "a/.."})", ""},
      {"is_absolute", R"({"path": "/a"})", true},
      {"is_absolute", R"({"path": "a/b"})", false},
      {"is_absolute", R"({"path": ""})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.arguments);
    auto answer = run_path_action(c.action, json::parse(c.arguments), environment);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
  }
}

TEST(PathFacilityTest, FoldersFollowTheHomeAndTheXdgVariables) {
  const std::string user_dirs =
      "# written by the user-dirs tool\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"relative/ignored\"\n";
  PathEnvironment plain = environment_at("/home/u");
  plain.folders.user_dirs_file = user_dirs;
  PathEnvironment set = plain;
  set.folders.home.xdg_data_home = "/x/data";
  set.folders.xdg_config_home = "/x/config";
  set.folders.xdg_cache_home = "/x/cache";
  set.folders.xdg_state_home = "/x/state";
  PathEnvironment relative = plain;
  relative.folders.xdg_config_home = "not/absolute";
  struct Case {
    const PathEnvironment* environment;
    const char* directory;
    const char* expected;
  } cases[] = {
      {&plain, "appData", "/home/u/.local/share/korvel"},
      {&plain, "appConfig", "/home/u/.config/com.korvel.secure"},
      {&plain, "appLocalData", "/home/u/.local/share/com.korvel.secure"},
      {&plain, "appCache", "/home/u/.cache/com.korvel.secure"},
      {&plain, "appLog", "/home/u/.local/state/com.korvel.secure/logs"},
      {&set, "appData", "/x/data/korvel"},
      {&set, "appConfig", "/x/config/com.korvel.secure"},
      {&set, "appLocalData", "/x/data/com.korvel.secure"},
      {&set, "appCache", "/x/cache/com.korvel.secure"},
      {&set, "appLog", "/x/state/com.korvel.secure/logs"},
      {&relative, "config", "/home/u/.config"},
      {&plain, "resource", "/usr/share/korvel"},
      {&plain, "home", "/home/u"},
      {&plain, "temp", "/var/tmp"},
      {&plain, "data", "/home/u/.local/share"},
      {&set, "localData", "/x/data"},
      {&set, "cache", "/x/cache"},
      {&plain, "state", "/home/u/.local/state"},
      {&plain, "download", "/home/u/Fetched"},
      {&plain, "music", "/srv/music"},
      {&plain, "public", "/home/u"},
      {&plain, "desktop", "/home/u/Desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    auto answer =
        run_path_action("resolve_directory", {{"directory", c.directory}}, *c.environment);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, json(c.expected));
  }
}

TEST(PathFacilityTest, BadArgumentsAndUnknownFoldersAreErrors) {
  PathEnvironment homeless = environment_at("");
  homeless.folders.resource.reset();
  const PathEnvironment environment = environment_at("/home/u");
  struct Case {
    const PathEnvironment* environment;
    const char* action;
    const char* arguments;
    const char* error;
  } cases[] = {
      {&environment, "resolve_directory", R"({"directory": "nowhere"})", "unknown folder nowhere"},
      {&environment, "resolve_directory", R"({"directory": "AppData"})", "unknown folder AppData"},
      {&environment, "resolve_directory", R"({"directory": 3})",
       "path.resolve_directory needs the folder name directory"},
      {&environment, "resolve_directory", R"({"directory": "video"})",
       "the video folder cannot be determined"},
      {&homeless, "resolve_directory", R"({"directory": "appConfig"})",
       "the appConfig folder cannot be determined"},
      {&homeless, "resolve_directory", R"({"directory": "appData"})",
       "Could not determine app data directory"},
      {&homeless, "resolve_directory", R"({"directory": "resource"})",
       "the resource folder cannot be determined"},
      {&environment, "join", R"({"paths": "a/b"})", "path.join needs the list of texts paths"},
      {&environment, "resolve", R"({"paths": ["a", 1]})",
       "path.resolve needs the list of texts paths"},
      {&environment, "normalize", R"({})", "path.normalize needs the text path"},
      {&environment, "dirname", R"(null)", "path.dirname needs the text path"},
      {&environment, "basename", R"({"path": "a", "ext": 1})", "path.basename needs ext as a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.arguments);
    auto answer = run_path_action(c.action, json::parse(c.arguments), *c.environment);
    ASSERT_FAILURE(answer, c.error);
  }
}

}  // namespace
}  // namespace korvel
