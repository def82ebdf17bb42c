#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/app_harness.h"

namespace korvel::testing {
namespace {

// What a document can learn of local files through the local-file scheme: whether an image
// loads and its size, whether a fetch gets an answer at all (which tells an existing path from a
// missing one), and the text of the device identifier where it can read it.
constexpr char kLocalFileProbe[] = R"JS(
  const probeLocalFiles = async (image, missing, identifier) => {
    const loads = (src) => new Promise((resolve) => {
      const picture = new Image();
      picture.onload = () => resolve("loaded " + picture.naturalWidth + "x" + picture.naturalHeight);
      picture.onerror = () => resolve("error");
      picture.src = src;
    });
    const answers = async (src) => {
      try { await fetch(src, { mode: "no-cors" }); return "answered"; }
      catch (error) { return "error"; }
    };
    let text = "unread";
    try { text = await (await fetch(identifier)).text(); } catch (error) {}
    return [await loads(image), await loads(missing), await answers(image), await answers(missing),
            text];
  };
)JS";

// A page of another site, framed by a platform page, that probes when its parent asks.
std::string framed_probe_page() {
  return std::string("<!doctype html><html><body><script>") + kLocalFileProbe + R"JS(
    window.addEventListener("message", async (event) => {
      const [image, missing, identifier] = event.data;
      event.source.postMessage({ probed: await probeLocalFiles(image, missing, identifier) }, "*");
    });
  )JS" + "</script></body></html>";
}

std::string local_address(const std::filesystem::path& file) {
  return "korvel-file://localhost" + file.string();
}

// The scheme is the packed page's alone: a platform page, a page framed inside it and a local
// page the scheme itself served all get the answer of a missing file for every path.
TEST(LocalFileSchemeTest, AnswersNoDocumentButThePackedPage) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto data = harness.home().data_dir();
  write_file(data / "picture.svg",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"></svg>)");
  write_file(data / "note.html", "<!doctype html><p>a note in the data folder</p>");
  write_file(data / "planted.html", "<!doctype html><p>planted</p>");
  const std::string device_id = read_file(data / "device_id.txt");
  const nlohmann::json paths = {local_address(data / "picture.svg"),
                                local_address(data / "missing.svg"),
                                local_address(data / "device_id.txt")};
  const std::string probe_call = std::string(kLocalFileProbe) + "return await probeLocalFiles(" +
                                 paths[0].dump() + ", " + paths[1].dump() + ", " + paths[2].dump() +
                                 ");";
  const nlohmann::json refused = {"error", "error", "error", "error", "unread"};
  LoopbackServer other_site;
  other_site.answer(200, "OK", framed_probe_page(), "text/html; charset=utf-8");
  const std::string framed =
      "http://localhost:" + std::to_string(other_site.port()) + "/framed.html";
  const std::string base = harness.platform().base_url();

  enum class Asker { kPlatformPage, kFramedInPlatformPage, kLocalPage };
  const struct {
    const char* label;
    Asker asker;
  } cases[] = {
      {"a platform page", Asker::kPlatformPage},
      {"a page framed inside a platform page", Asker::kFramedInPlatformPage},
      {"a local page that the packed page opened", Asker::kLocalPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Result<std::string> probed = failure("not run");
    switch (c.asker) {
      case Asker::kPlatformPage:
        harness.platform().answer(200, "OK", "<!doctype html><p>platform</p>",
                                  "text/html; charset=utf-8");
        ASSERT_TRUE(harness.load(base + "/course"));
        probed = harness.run_page_script(probe_call);
        break;
      case Asker::kFramedInPlatformPage:
        harness.platform().answer(200, "OK",
                                  "<!doctype html><iframe src=\"" + framed + "\"></iframe>",
                                  "text/html; charset=utf-8");
        ASSERT_TRUE(harness.load(base + "/course"));
        probed = harness.run_page_script("const paths = " + paths.dump() + R"JS(;
          const frame = document.querySelector("iframe");
          const answer = new Promise((resolve) => window.addEventListener("message", (event) => {
            if (event.data && event.data.probed) resolve(event.data.probed);
          }));
          let answered = false;
          answer.then(() => { answered = true; });
          while (!answered) {
            frame.contentWindow.postMessage(paths, "*");
            await Promise.race([answer, new Promise((resolve) => setTimeout(resolve, 500))]);
          }
          return await answer;
        )JS");
        break;
      case Asker::kLocalPage:
        ASSERT_TRUE(harness.load("korvel://localhost/"));
        ASSERT_TRUE(harness.load(local_address(data / "planted.html")));
        probed = harness.run_page_script(probe_call);
        break;
    }
    ASSERT_TRUE(probed.ok()) << probed.error();
    const auto seen = nlohmann::json::parse(probed.value());
    EXPECT_EQ(seen, refused);
    EXPECT_EQ(seen.dump().find(device_id), std::string::npos);
  }

  // Nor can a platform page send the window to a local file.
  harness.platform().answer(200, "OK", "<!doctype html><p>platform</p>",
                            "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(base + "/course"));
  ASSERT_TRUE(harness
                  .run_page_script("location.href = " +
                                   nlohmann::json(local_address(data / "note.html")).dump() +
                                   "; return true;")
                  .ok());
  harness.pump(std::chrono::milliseconds(1500));
  auto shown = harness.run_page_script("return document.body ? document.body.innerText : '';");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown.value().find("a note in the data folder"), std::string::npos) << shown.value();

  // The packed page itself still gets its files.
  ASSERT_TRUE(harness.load("korvel://localhost/"));
  ASSERT_TRUE(harness.load(local_address(data / "note.html")));
  auto note = harness.run_page_script("return document.body.innerText;");
  ASSERT_TRUE(note.ok()) << note.error();
  EXPECT_EQ(nlohmann::json::parse(note.value()), "a note in the data folder");
}

}  // namespace
}  // namespace korvel::testing
