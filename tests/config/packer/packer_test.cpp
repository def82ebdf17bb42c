/*
 * Checks the step that turns a folder of built web files into C++ source. Script texts are found
 * in HTML and hashed into quoted sha256 sources, file contents are compressed with Brotli, and
 * pack_folder combines both into a PackedAssets value that asset_table_source prints as a table.
 * The helpers are tested first, then whole folders written by a fixture, and last the printed
 * source. Compressed bytes are checked by decompressing them again, so no test depends on the
 * exact output of the compressor.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/packer/asset_packer.h"
#include "config/packer/asset_source_writer.h"
#include "config/packer/brotli_compress.h"
#include "config/packer/script_digests.h"
#include "page/asset_server.h"
#include "support/expect_failure.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

// A script element that only names a file has the empty string as its text, so this digest is the
// one expected for it.
constexpr char kEmptyDigest[] = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
constexpr char kAlertDigest[] =
    "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";  // alert(1)

// A failed decompression is recorded as a test failure before the empty string is returned, so a
// caller that expects empty content cannot pass by accident.
std::string decompress(const std::string& bytes) {
  Result<std::string> text =
      brotli_decompress({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  EXPECT_TRUE(text.ok()) << text.error();
  return text.ok() ? *text : "";
}

TEST(ScriptDigestTest, KnownSha256Values) {
  struct Case {
    const char* text;
    const char* base64;
  } cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"alert(1)", "bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_base64(c.text), c.base64) << c.text;
    EXPECT_EQ(script_digest_source(c.text), "'sha256-" + std::string(c.base64) + "'") << c.text;
  }
}

// Texts come back in document order, with an empty entry for an element without text. A browser
// hashes a script after its parser has normalised the line endings, so CRLF and a lone CR must
// each become LF here; a digest of the raw bytes would not match.
TEST(ScriptDigestTest, FindsTheTextOfEveryScriptElement) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::string> texts;
  } cases[] = {
      {"module script from a file",
       R"(<script type="module" crossorigin src="/assets/index-x.js"></script>)",
       {""}},
      {"inline and file scripts in order",
       "<script>alert(1)</script><p>x</p><script src=a></script>",
       {"alert(1)", ""}},
      {"upper-case tags", "<SCRIPT>a</SCRIPT >", {"a"}},
      {"'>' inside a quoted attribute",
       R"(<script data-x="a>b" data-y='>'>body</script>)",
       {"body"}},
      {"markup inside the script is text",
       "<script>if (a < b) { x = '<p>'; }</script>",
       {"if (a < b) { x = '<p>'; }"}},
      {"end tag needs a delimiter", "<script>'</scripts>'</script>", {"'</scripts>'"}},
      {"line endings as the parser sees them", "<script>a\r\nb\rc\n</script>", {"a\nb\nc\n"}},
      {"scripts in comments are skipped", "<!-- <script>x</script> --><script>y</script>", {"y"}},
      {"names that only start like script", "<scripts>1</scripts><scripty>2</scripty>", {}},
      {"unterminated script runs to the end", "<script>tail", {"tail"}},
      {"no scripts", "<!doctype html><html><body></body></html>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(script_element_texts(c.html), c.texts);
  }
}

TEST(BrotliCompressTest, RoundTripsSmallAndLargeInputs) {
  std::string large;
  for (int i = 0; i < 40000; ++i) {
    // The product stays below 317 million and fits an int. The values start 0, 7919, 5831 and
    // repeat after 10007 steps, so the text holds almost four passes of the same sequence for the
    // compressor to find.
    large += std::to_string(i * 7919 % 10007) + ",";
  }
  for (const std::string& input :
       {std::string(), std::string("x"), std::string("\0\xff", 2), large}) {
    Result<std::string> compressed = brotli_compress(input);
    ASSERT_TRUE(compressed.ok()) << compressed.error();
    EXPECT_EQ(decompress(*compressed), input);
  }
  EXPECT_LT(brotli_compress(large)->size(), large.size() / 2);
}

// Writes a small built page under dist in a temporary home and keeps the keys and contents in
// files_, so that the packed result can be compared with them.
class PackFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(page() / "assets");
    fs::create_directories(page() / "b" / "deeper");
    files_ = {
        {"/index.html",
         "<!doctype html><head><script type=\"module\" crossorigin "
         "src=\"/assets/index-x.js\"></script><script>alert(1)</script></head>"},
        {"/assets/index-x.js", "console.log(1)"},
        {"/assets/index-x.css", "body{}"},
        {"/zarn.svg", "<svg/>"},
        {"/b/deeper/page.html", "<p>no scripts</p>"},
        {"/a b.txt", ""},
        {"/Z.txt", "capital"},
    };
    for (const auto& [key, content] : files_) {
      // The leading slash is cut because joining a path with an absolute one discards the left
      // side: page() / "/zarn.svg" would name a file at the root of the file system.
      testing::write_file(page() / key.substr(1), content);
    }
    // Lies beside dist and not in it, so it can give a common digest without becoming a packed
    // file.
    testing::write_file(home_.path() / "common.js", "abc");
  }

  std::filesystem::path page() const { return home_.path() / "dist"; }

  testing::TempHome home_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(PackFolderTest, PacksEveryFileSortedWithDigests) {
  Result<PackedAssets> packed = pack_folder(page(), {home_.path() / "common.js"});
  ASSERT_TRUE(packed.ok()) << packed.error();

  std::vector<std::string> keys;
  for (const auto& file : packed->files) {
    keys.push_back(file.key);
  }
  // The order is by byte value: Z (0x5A) comes before the lower-case letters, and the space in "a
  // b.txt" (0x20) before the first s of "assets".
  EXPECT_EQ(keys, (std::vector<std::string>{"/Z.txt", "/a b.txt", "/assets/index-x.css",
                                            "/assets/index-x.js", "/b/deeper/page.html",
                                            "/index.html", "/zarn.svg"}));
  for (const auto& file : packed->files) {
    SCOPED_TRACE(file.key);
    std::string original;
    for (const auto& [key, content] : files_) {
      if (key == file.key) {
        original = content;
      }
    }
    EXPECT_EQ(decompress(file.compressed), original);
    EXPECT_EQ(file.original_size, original.size());
  }

  EXPECT_EQ(packed->common_digests,
            std::vector<std::string>{"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"});
  // Only the HTML files become documents, and a page without scripts is still listed, with no
  // digests. The size is asserted because the lines below index the list.
  ASSERT_EQ(packed->documents.size(), 2u);
  EXPECT_EQ(packed->documents[0].key, "/b/deeper/page.html");
  EXPECT_TRUE(packed->documents[0].digests.empty());
  EXPECT_EQ(packed->documents[1].key, "/index.html");
  EXPECT_EQ(packed->documents[1].digests, (std::vector<std::string>{kEmptyDigest, kAlertDigest}));
}

TEST_F(PackFolderTest, PackingTwiceGivesTheSameSource) {
  Result<PackedAssets> first = pack_folder(page(), {});
  Result<PackedAssets> second = pack_folder(page(), {});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(asset_table_source(*first), asset_table_source(*second));
}

TEST_F(PackFolderTest, FailuresNameTheirCause) {
  std::filesystem::create_directories(home_.path() / "empty");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> common;
    std::string error_start;
  } cases[] = {
      {"missing folder", home_.path() / "nowhere", {}, "Not a folder: "},
      {"a file, not a folder", page() / "zarn.svg", {}, "Not a folder: "},
      {"empty folder", home_.path() / "empty", {}, "No files to pack in "},
      {"missing common digest file",
       page(),
       {home_.path() / "missing.js"},
       "Cannot read " + (home_.path() / "missing.js").string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<PackedAssets> packed = pack_folder(c.folder, c.common);
    ASSERT_FAILURE_STARTS_WITH(packed, c.error_start);
  }
}

TEST(AssetTableSourceTest, WritesKeysAsSafeLiteralsAndEmptyListsAsEmptySpans) {
  PackedAssets assets;
  assets.files.push_back(PackedFile{"/we\"ird\\name?.txt", std::string("\x01\xff", 2), 5});
  assets.files.push_back(PackedFile{"/index.html", "x", 1});
  assets.documents.push_back(PackedDocument{"/index.html", {}});
  std::string source = asset_table_source(assets);

  // The quote, backslash and question mark are expected as three-digit octal escapes: 34 is \042,
  // 92 is \134 and 63 is \077. An octal escape ends after three digits, so the text behind it
  // cannot be drawn into it, as could happen with a hexadecimal one.
  EXPECT_NE(source.find("{\"/we\\042ird\\134name\\077.txt\", kFile0}"), std::string::npos)
      << source;
  EXPECT_NE(source.find("0x01, 0xff,"), std::string::npos) << source;
  EXPECT_NE(source.find("{\"/index.html\", {}}"), std::string::npos) << source;
  EXPECT_NE(source.find("kTable{kFiles, {}, kDocuments}"), std::string::npos) << source;
  EXPECT_NE(source.find("const AssetTable& embedded_asset_table()"), std::string::npos);
}

}  // namespace
}  // namespace korvel
