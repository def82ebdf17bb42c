#include "shell/local_file_answer.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using testing::TempHome;
using testing::write_file;

TEST(LocalFileAnswerTest, OnlyThePackedPageInTheMainWindowMayAsk) {
  const struct {
    const char* label;
    LocalFileRequester requester;
    bool allowed;
  } cases[] = {
      {"the dashboard", {"main", "korvel://localhost/", false}, true},
      {"the dashboard after a return", {"main", "korvel://localhost/?return=true", false}, true},
      {"the failure page", {"main", "korvel://localhost/offline.html?url=x", false}, true},
      {"a platform page", {"main", "https://learn.example/course", false}, false},
      {"a page of another site", {"main", "http://localhost:4000/", false}, false},
      {"a local page the scheme served",
       {"main", "korvel-file://localhost/home/x.html", false},
       false},
      {"nothing shown yet", {"main", "", false}, false},
      {"a look-alike host", {"main", "korvel://localhost.example/", false}, false},
      {"the packed origin without its path", {"main", "korvel://localhost", false}, false},
      {"the dashboard, its load redirected by a server",
       {"main", "korvel://localhost/", true},
       false},
      {"another window", {"other", "korvel://localhost/", false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_use_local_files(c.requester), c.allowed) << c.label;
  }
}

// Refused, an existing file looks exactly like a missing one.
TEST(LocalFileAnswerTest, ARefusedRequesterCannotTellWhetherAFileExists) {
  TempHome home;
  const auto existing = home.path() / "note.txt";
  write_file(existing, "inside");
  const auto missing = home.path() / "missing.txt";
  const std::vector<std::filesystem::path> roots = {home.path()};
  const LocalFileRequester packed{"main", "korvel://localhost/", false};
  const LocalFileRequester platform{"main", "https://learn.example/", false};

  auto served = local_file_answer(existing, roots, packed);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->body, "inside");
  const auto truly_missing = local_file_answer(missing, roots, packed);
  ASSERT_FALSE(truly_missing);

  const auto refused_existing = local_file_answer(existing, roots, platform);
  const auto refused_missing = local_file_answer(missing, roots, platform);
  EXPECT_FAILURE(refused_missing, truly_missing.error());
  EXPECT_FAILURE(refused_existing,
                 "Cannot open " + existing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace korvel
