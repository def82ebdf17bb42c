/*
 * Checks three parts of the app's configuration: the content security policy built for a server's
 * origin, the table of facilities and actions the page may call, and the rule that decides whether
 * a requested file lies inside an allowed root. Policies are rendered to text and split into a set
 * of directives before they are compared. The file tests share a fixture that builds a small tree
 * of folders and symbolic links before each test, and they compare real paths, with links
 * resolved.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/policy_directives.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using testing::directives_of;

// Each directive is compared as one whole string, so the order of its sources counts, while the
// order of the directives does not, as they are held in a set. The origin, port included, appears
// in eight of the twelve; img-src, frame-ancestors, object-src and base-uri do without it.
TEST(SecurityPolicyTest, TwelveDirectivesWithTheirSourcesInOrder) {
  const std::string header =
      render_security_policy(content_security_policy("https://learn.example.org:8443"));
  const std::set<std::string> expected = {
      "default-src 'self' https://learn.example.org:8443 https://cdnjs.cloudflare.com "
      "https://ui-avatars.com",
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://cdnjs.cloudflare.com "
      "https://learn.example.org:8443",
      "style-src 'self' 'unsafe-inline' https://cdnjs.cloudflare.com "
      "https://learn.example.org:8443",
      "font-src 'self' https://cdnjs.cloudflare.com https://learn.example.org:8443",
      "img-src 'self' data: https: blob:",
      "media-src 'self' https://learn.example.org:8443 blob:",
      "connect-src 'self' https://learn.example.org:8443 http://localhost:* ws://localhost:* "
      "wss://localhost:*",
      "frame-src 'self' https://learn.example.org:8443",
      "frame-ancestors 'none'",
      "object-src 'none'",
      "base-uri 'self'",
      "form-action 'self' https://learn.example.org:8443",
  };
  EXPECT_EQ(directives_of(header), expected) << header;
}

TEST(SecurityPolicyTest, DigestsAreAppendedToScriptSrcOnly) {
  const SecurityPolicy policy = content_security_policy("https://learn.test");
  // The digests carry their single quotes already and are added as they stand, each after a space.
  const std::string_view digests[] = {"'sha256-one'", "'sha256-two'"};
  std::set<std::string> plain = directives_of(render_security_policy(policy));
  std::set<std::string> with_digests = directives_of(render_security_policy(policy, digests));

  const std::string script_src =
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://cdnjs.cloudflare.com "
      "https://learn.test";
  // erase returns how many elements it removed, so 1 proves that exactly this text was present.
  // With script-src taken out of both sets, whatever is left must be equal, which shows that the
  // digests changed no other directive.
  ASSERT_EQ(plain.erase(script_src), 1u);
  ASSERT_EQ(with_digests.erase(script_src + " 'sha256-one' 'sha256-two'"), 1u);
  EXPECT_EQ(plain, with_digests);
}

TEST(PermissionGrantTest, GrantsQueriesAndTheMaximiseToggleOnly) {
  // A grant needs both names to match exactly: "Event" with a capital and an empty facility or
  // action are refused. Among the window actions that change something, toggle_maximize is granted
  // while maximize itself is not.
  struct Case {
    const char* facility;
    const char* action;
    bool granted;
  } cases[] = {
      {"app", "name", true},
      {"app", "version", true},
      {"app", "shell_version", true},
      {"event", "emit", true},
      {"event", "emit_to", true},
      {"event", "listen", true},
      {"event", "unlisten", true},
      {"image", "from_bytes", true},
      {"menu", "set_as_window_menu", true},
      {"path", "join", true},
      {"resources", "close", true},
      {"tray", "new", true},
      {"webview", "get_all", true},
      {"window", "is_maximized", true},
      {"window", "title", true},
      {"window", "inner_size", true},
      {"window", "scale_factor", true},
      {"window", "theme", true},
      {"window", "toggle_maximize", true},
      {"window", "set_title", false},
      {"window", "set_size", false},
      {"window", "set_position", false},
      {"window", "set_fullscreen", false},
      {"window", "close", false},
      {"window", "destroy", false},
      {"window", "maximize", false},
      {"window", "minimize", false},
      {"window", "hide", false},
      {"window", "", false},
      {"webview", "set_webview_size", false},
      {"app", "exit", false},
      {"shell", "open", false},
      {"fs", "read_file", false},
      {"", "emit", false},
      {"Event", "emit", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.facility, c.action), c.granted) << c.facility << " / " << c.action;
  }
}

TEST(PermissionGrantTest, CoversTheNineFacilitiesOnce) {
  std::set<std::string_view> facilities;
  for (const auto& grant : permission_grant()) {
    EXPECT_FALSE(grant.actions.empty()) << grant.facility;
    // insert reports false in second when the name is already in the set, so a facility listed
    // twice fails here, although the comparison below would not notice it.
    EXPECT_TRUE(facilities.insert(grant.facility).second) << grant.facility;
  }
  EXPECT_EQ(facilities, (std::set<std::string_view>{"app", "event", "image", "menu", "path",
                                                    "resources", "tray", "webview", "window"}));
}

// Provides two folders used as roots, data and resources, and beside them places a request must
// not reach. The links run in both directions: out of data, within data, and from outside to data
// itself.
class ScopedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(data() / "sub");
    fs::create_directories(resources());
    fs::create_directories(base() / "outside");
    // The name begins with that of the root, so a check that merely compared the start of the path
    // text would take data2/x.txt for a file inside data.
    fs::create_directories(base() / "data2");
    testing::write_file(data() / "a.txt", "a");
    testing::write_file(data() / "sub" / "b.txt", "b");
    testing::write_file(resources() / "r.txt", "r");
    testing::write_file(base() / "outside" / "secret.txt", "secret");
    testing::write_file(base() / "data2" / "x.txt", "x");
    // The next two links lie inside the root but lead out of it, one as a file and one as a folder
    // in the middle of a path. The two after them lead to places inside and must keep working.
    fs::create_symlink(base() / "outside" / "secret.txt", data() / "link-out.txt");
    fs::create_directory_symlink(base() / "outside", data() / "dir-out");
    fs::create_symlink(data() / "sub" / "b.txt", data() / "link-in.txt");
    fs::create_directory_symlink(data(), base() / "data-link");
  }

  std::filesystem::path base() const { return home_.path(); }
  std::filesystem::path data() const { return base() / "data"; }
  std::filesystem::path resources() const { return base() / "resources"; }

  // Everything is created below this folder. googletest makes a new fixture object for each test,
  // so every test starts from its own tree.
  testing::TempHome home_;
};

TEST_F(ScopedFileTest, AcceptsOnlyFilesWhoseRealPathIsInsideARoot) {
  // Expected paths are made canonical because the answer is the real path: data/link-in.txt comes
  // back as data/sub/b.txt. canonical throws for a path that does not exist, so it is applied to
  // existing files only.
  const auto canonical = [](const std::filesystem::path& p) {
    return std::filesystem::canonical(p);
  };
  // The refusals go beyond paths that leave the root. A folder is refused even inside it, a
  // relative path is refused although data holds an a.txt, and a root that is missing or an empty
  // list of roots admits nothing.
  struct Case {
    const char* name;
    std::filesystem::path requested;
    std::vector<std::filesystem::path> roots;
    std::optional<std::filesystem::path> resolved;  // none: refused
  } cases[] = {
      {"file in the root", data() / "a.txt", {data()}, canonical(data() / "a.txt")},
      {"file in a subfolder", data() / "sub" / "b.txt", {data()}, canonical(data() / "sub/b.txt")},
      {"climb that stays inside",
       data() / "sub" / ".." / "a.txt",
       {data()},
       canonical(data() / "a.txt")},
      {"second root",
       resources() / "r.txt",
       {data(), resources()},
       canonical(resources() / "r.txt")},
      {"link to a file inside", data() / "link-in.txt", {data()}, canonical(data() / "sub/b.txt")},
      {"root named through a link",
       data() / "a.txt",
       {base() / "data-link"},
       canonical(data() / "a.txt")},
      {"request through a linked root",
       base() / "data-link" / "a.txt",
       {data()},
       canonical(data() / "a.txt")},
      {"climb out of the root", data() / ".." / "outside" / "secret.txt", {data()}, std::nullopt},
      {"climb out from a subfolder",
       data() / "sub" / ".." / ".." / "outside" / "secret.txt",
       {data()},
       std::nullopt},
      {"link inside pointing outside", data() / "link-out.txt", {data()}, std::nullopt},
      {"folder link pointing outside", data() / "dir-out" / "secret.txt", {data()}, std::nullopt},
      {"absolute path outside",
       base() / "outside" / "secret.txt",
       {data(), resources()},
       std::nullopt},
      {"sibling sharing the root's name as prefix",
       base() / "data2" / "x.txt",
       {data()},
       std::nullopt},
      {"missing file", data() / "none.txt", {data()}, std::nullopt},
      {"the root folder itself", data(), {data()}, std::nullopt},
      {"a folder inside", data() / "sub", {data()}, std::nullopt},
      {"relative path", "a.txt", {data()}, std::nullopt},
      {"no roots", data() / "a.txt", {}, std::nullopt},
      {"missing root", data() / "a.txt", {base() / "gone"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Climbing with ".." is judged by where it ends: data/sub/../a.txt stays inside and is
    // accepted, while data/../outside/secret.txt is not.
    Result<std::filesystem::path> result = resolve_scoped_file(c.requested, c.roots);
    if (c.resolved) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.resolved);
    } else {
      // The streamed text is evaluated only if the assertion fails, that is when the result does
      // hold a path. The same holds for error() in the branch above.
      ASSERT_FALSE(result.ok()) << result->string();
      // The error must name the path as it was requested, not the place a link leads to.
      EXPECT_NE(result.error().find(c.requested.string()), std::string::npos) << result.error();
    }
  }
}

}  // namespace
}  // namespace korvel
