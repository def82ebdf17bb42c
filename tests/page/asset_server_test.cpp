/*
 * Runs AssetServer over small files compressed on the spot and checks which file a request finds,
 * its type, its body and its content security policy. TestTable owns the keys and bytes, and
 * table() hands out views into it, so it has to outlive every server built from it. The fixture
 * fills it before each test with files, common digests and per-document digests. A test that needs
 * more files adds them before it calls table(), because added entries reach the file list only
 * there.
 */
#include "page/asset_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/packer/brotli_compress.h"
#include "support/expect_failure.h"
#include "support/policy_directives.h"

namespace korvel {
namespace {

constexpr char kBaseUrl[] = "https://learn.test";

// An asset table over files compressed in the test; the table's spans point into this object.
class TestTable {
 public:
  void add(std::string key, const std::string& content) {
    Result<std::string> compressed = brotli_compress(content);
    EXPECT_TRUE(compressed.ok()) << compressed.error();
    // A failed compression is recorded as a test failure and stored as empty bytes, so value() is
    // not called on a failed result.
    add_raw(std::move(key), compressed.ok() ? compressed.value() : "");
  }
  // Stores the bytes as given, which lets a test plant data that is not valid brotli.
  void add_raw(std::string key, std::string bytes) {
    keys_.push_back(std::move(key));
    bytes_.push_back(std::move(bytes));
  }

  AssetTable table() {
    // Clearing keeps the vector's storage, so a second call with nothing added in between refills
    // the same place and an earlier table still sees the same files. After an add the storage may
    // move, and earlier tables must no longer be used.
    files_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      files_.push_back(AssetFile{
          keys_[i], {reinterpret_cast<const unsigned char*>(bytes_[i].data()), bytes_[i].size()}});
    }
    return AssetTable{files_, common_, documents_};
  }

  std::vector<std::string_view> common_;
  std::vector<DocumentDigests> documents_;

 private:
  // Deques, because push_back leaves the existing strings where they are. A growing vector would
  // move them, and the characters of short strings move along, which would break views handed out
  // before.
  std::deque<std::string> keys_;
  std::deque<std::string> bytes_;
  std::vector<AssetFile> files_;
};

using testing::directives_of;

// The directive without digests; the tests append those after it, separated by spaces.
const std::string kScriptSrc =
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://cdnjs.cloudflare.com "
    "https://learn.test";
const std::string kStyleSrc =
    "style-src 'self' 'unsafe-inline' https://cdnjs.cloudflare.com https://learn.test";

const std::string_view kIndexDigests[] = {"'sha256-doc1'", "'sha256-doc2'"};
const std::string_view kAboutDigests[] = {"'sha256-about'"};

class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [key, content] : kContents) {
      table_.add(key, content);
    }
    table_.common_ = {"'sha256-common'"};
    // The document /docs/index.html has no entry here on purpose: it shows what a document without
    // digests of its own receives.
    table_.documents_ = {{"/index.html", kIndexDigests}, {"/about.html", kAboutDigests}};
  }

  // The PNG bytes need their explicit length of 10, as they contain zero bytes that would end a
  // plain literal early. The empty file must be served as an empty body, not taken for a missing
  // one.
  const std::vector<std::pair<std::string, std::string>> kContents = {
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/assets/index-abc.js", "console.log('page')"},
      {"/assets/index-abc.css", "body{margin:0}"},
      {"/zarn.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/favicon.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"/data.bin", std::string(70000, 'z') + "end"},
      {"/empty.txt", ""},
  };
  TestTable table_;
};

std::string content_of(const std::vector<std::pair<std::string, std::string>>& contents,
                       const std::string& key) {
  for (const auto& [k, content] : contents) {
    if (k == key) {
      return content;
    }
  }
  ADD_FAILURE() << "no content for " << key;
  return "";
}

// The query and fragment are dropped and a missing leading slash is supplied before the lookup. If
// the path itself is no key, it is tried with .html or /index.html appended, and /index.html is
// the last resort. So /about?x=1#y becomes /about and finds /about.html.
TEST_F(AssetServerTest, RequestsFindTheirFileByTheFallBacks) {
  struct Case {
    const char* request;
    const char* key;
    const char* content_type;
  } cases[] = {
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/?return=true", "/index.html", "text/html; charset=utf-8"},
      {"/#x", "/index.html", "text/html; charset=utf-8"},
      {"?a=1", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/unknown/path", "/index.html", "text/html; charset=utf-8"},
      {"/unknown.js", "/index.html", "text/html; charset=utf-8"},
      {"/about", "/about.html", "text/html; charset=utf-8"},
      {"/about?x=1#y", "/about.html", "text/html; charset=utf-8"},
      {"/about.html", "/about.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css; charset=utf-8"},
      {"/zarn.svg", "/zarn.svg", "image/svg+xml"},
      {"/zarn.svg?v=2#top", "/zarn.svg", "image/svg+xml"},
      {"zarn.svg", "/zarn.svg", "image/svg+xml"},
      {"/favicon.png", "/favicon.png", "image/png"},
      {"/data.bin", "/data.bin", "application/octet-stream"},
      {"/empty.txt", "/empty.txt", "text/plain; charset=utf-8"},
  };
  AssetServer server(table_.table(), kBaseUrl);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Result<AssetResponse> response = server.serve(c.request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->key, c.key);
    // The type follows the file found, not the request: /unknown.js falls back to the index
    // document and is sent as HTML.
    EXPECT_EQ(response->content_type, c.content_type);
    EXPECT_EQ(response->body, content_of(kContents, c.key));
    EXPECT_EQ(response->content_security_policy.has_value(),
              std::string_view(c.key).ends_with(".html"));
  }
}

TEST_F(AssetServerTest, DocumentsCarryThePolicyWithCommonThenOwnDigests) {
  struct Case {
    const char* request;
    std::string script_src;
  } cases[] = {
      {"/?return=true", kScriptSrc + " 'sha256-common' 'sha256-doc1' 'sha256-doc2'"},
      {"/about", kScriptSrc + " 'sha256-common' 'sha256-about'"},
      {"/docs", kScriptSrc + " 'sha256-common'"},
  };
  AssetServer server(table_.table(), kBaseUrl);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Result<AssetResponse> response = server.serve(c.request);
    ASSERT_TRUE(response.ok()) << response.error();
    ASSERT_TRUE(response->content_security_policy.has_value());
    // Each directive is compared as a whole string, so their order in the policy is free, but the
    // order of digests inside script-src is fixed.
    std::set<std::string> directives = directives_of(*response->content_security_policy);
    // The count catches a directive that was added or lost without being named below.
    EXPECT_EQ(directives.size(), 12u);
    EXPECT_TRUE(directives.contains(c.script_src)) << *response->content_security_policy;
    // The digests go into script-src alone; style-src is the same for every document.
    EXPECT_TRUE(directives.contains(kStyleSrc)) << *response->content_security_policy;
    EXPECT_TRUE(
        directives.contains("connect-src 'self' https://learn.test http://localhost:* "
                            "ws://localhost:* wss://localhost:*"));
  }
}

TEST_F(AssetServerTest, DocumentsCarryTheRootClassAndKeepTheirPolicy) {
  table_.add("/marked.html", "<!doctype html>\n<html lang=\"en\"><body></body></html>");
  AssetServer plain(table_.table(), kBaseUrl);
  // Both servers read the same table, so the root class is the only difference between their
  // answers.
  AssetServer marked(table_.table(), kBaseUrl, "drawn-in-software");
  const struct {
    const char* request;
    std::string body;
  } cases[] = {
      {"/marked.html",
       "<!doctype html>\n<html class=\"drawn-in-software\" lang=\"en\"><body></body></html>"},
      // A document without a root tag, and files that are not documents, pass unchanged.
      {"/", content_of(kContents, "/index.html")},
      {"/assets/index-abc.css", content_of(kContents, "/assets/index-abc.css")},
      {"/zarn.svg", content_of(kContents, "/zarn.svg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Result<AssetResponse> with_class = marked.serve(c.request);
    Result<AssetResponse> without = plain.serve(c.request);
    ASSERT_TRUE(with_class.ok()) << with_class.error();
    ASSERT_TRUE(without.ok()) << without.error();
    EXPECT_EQ(with_class->body, c.body);
    EXPECT_EQ(with_class->content_security_policy, without->content_security_policy);
  }
  // Without a class the document is served as packed.
  EXPECT_EQ(plain.serve("/marked.html")->body,
            "<!doctype html>\n<html lang=\"en\"><body></body></html>");
}

// Covers three kinds of damage: bytes that are no brotli stream, a stream that stops halfway, and
// a whole stream with five bytes after it. The server is still built, and the error appears only
// when the damaged file is requested.
TEST_F(AssetServerTest, CorruptOrTruncatedDataIsAnError) {
  Result<std::string> good = brotli_compress(std::string(5000, 'q') + "tail");
  ASSERT_TRUE(good.ok());
  table_.add_raw("/corrupt.js", "\xff\xff\xff\xff not brotli at all");
  table_.add_raw("/truncated.js", good->substr(0, good->size() / 2));
  table_.add_raw("/trailing.js", *good + "extra");
  AssetServer server(table_.table(), kBaseUrl);
  for (const char* request : {"/corrupt.js", "/truncated.js", "/trailing.js"}) {
    SCOPED_TRACE(request);
    Result<AssetResponse> response = server.serve(request);
    ASSERT_FAILURE_STARTS_WITH(response,
                               "Failed to decompress asset " + std::string(request) + ": ");
  }
  // A failure is not cached as an answer, and other files still serve.
  EXPECT_FALSE(server.serve("/corrupt.js").ok());
  EXPECT_TRUE(server.serve("/zarn.svg").ok());
}

// With no /index.html in the table the last fallback finds nothing. The error names the path
// without its query.
TEST(AssetServerWithoutDocumentTest, MissingPathIsAnErrorWhenThereIsNoDocument) {
  TestTable table;
  table.add("/zarn.svg", "<svg/>");
  AssetServer server(table.table(), kBaseUrl);
  Result<AssetResponse> response = server.serve("/missing?x=1");
  ASSERT_FAILURE(response, "Asset not found: /missing");
  EXPECT_TRUE(server.serve("/zarn.svg").ok());
}

// Eight threads make 20 requests each to one server for the same 70003-byte file, so a body shared
// or filled halfway would show as a mismatch.
TEST_F(AssetServerTest, ConcurrentRequestsGetWholeBodies) {
  AssetServer server(table_.table(), kBaseUrl);
  const std::string expected = content_of(kContents, "/data.bin");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Result<AssetResponse> response = server.serve("/data.bin");
        if (!response.ok() || response->body != expected) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace korvel
