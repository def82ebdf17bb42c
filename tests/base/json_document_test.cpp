#include "base/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_failure.h"

namespace korvel {
namespace {

using Path = std::vector<std::string>;

TEST(JsonDocumentTest, RepeatedKeysAreFoundWhereTheyOccur) {
  const Result<JsonDocument> document = parse_json_document(
      R"({"a":1,"a":2,"list":[{"x":0},{"y":0,"y":1,"y":2}],"deep":{"in":{"k":0,"k":0}},"b":0})");
  ASSERT_TRUE(document.ok()) << document.error();
  const struct {
    Path object;
    const char* key;
    bool repeated;
  } cases[] = {
      {{}, "a", true},
      {{}, "b", false},
      {{"list", "1"}, "y", true},
      {{"list", "0"}, "x", false},
      {{"list", "0"}, "y", false},
      {{"deep", "in"}, "k", true},
      {{"deep"}, "k", false},
      {{"nowhere"}, "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.object) + " " + c.key);
    EXPECT_EQ(document->has_duplicate(c.object, c.key), c.repeated);
  }
  // A member carries the repeated keys below it, relative to itself.
  const JsonDocument deep = document->member("deep");
  EXPECT_TRUE(deep.has_duplicate({"in"}, "k"));
  EXPECT_FALSE(deep.has_duplicate({}, "a"));
  EXPECT_EQ(document->member("b").duplicates, nullptr);
}

// Writes the events it receives as compact JSON text, to compare a replay with its source.
class TextWriter final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string text;

  bool null() override { return value("null"); }
  bool boolean(bool value) override { return this->value(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    return this->value(std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return this->value(std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override { return value(text); }
  bool string(string_t& value) override { return this->value(nlohmann::json(value).dump()); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open("{"); }
  bool end_object() override { return close("}"); }
  bool start_array(std::size_t) override { return open("["); }
  bool end_array() override { return close("]"); }
  bool key(string_t& key) override {
    separate();
    text += nlohmann::json(key).dump() + ":";
    after_key_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  void separate() {
    if (!after_key_ && !text.empty() && text.back() != '{' && text.back() != '[') {
      text += ",";
    }
    after_key_ = false;
  }
  bool value(const std::string& value) {
    separate();
    text += value;
    return true;
  }
  bool open(const char* bracket) { return value(bracket); }
  bool close(const char* bracket) {
    text += bracket;
    return true;
  }
  bool after_key_ = false;
};

TEST(JsonDocumentTest, ReplayGivesMembersInKeyOrderThenEachRepeatedKeyOnce) {
  const struct {
    const char* source;
    const char* replayed;
  } cases[] = {
      {R"({"b":[1,-2,2.5,"s",null,true],"a":{}})", R"({"a":{},"b":[1,-2,2.5,"s",null,true]})"},
      {R"({"k":1,"k":2,"k":3,"j":[{"x":0,"x":1}]})", R"({"j":[{"x":1,"x":null}],"k":3,"k":null})"},
      {R"([[[]],{}])", R"([[[]],{}])"},
      {R"("just text")", R"("just text")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Result<JsonDocument> document = parse_json_document(c.source);
    ASSERT_TRUE(document.ok()) << document.error();
    TextWriter writer;
    EXPECT_TRUE(replay_json_document(document.value(), writer));
    EXPECT_EQ(writer.text, c.replayed);
  }
}

TEST(JsonDocumentTest, DeepAndRepetitiveDocumentsParseAndReplay) {
  // A key repeated at each of 100 000 levels: the index follows the one path down, and neither
  // the parse nor the replay recurses.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) {
    text += R"({"a":0,"a":)";
  }
  text += "0" + std::string(kDepth, '}');
  const Result<JsonDocument> document = parse_json_document(text);
  ASSERT_TRUE(document.ok()) << document.error();
  Path path;
  for (int i = 0; i < kDepth; ++i) {
    if (i % 25000 == 0) {
      EXPECT_TRUE(document->has_duplicate(path, "a")) << "level " << i;
    }
    path.push_back("a");
  }
  TextWriter writer;
  EXPECT_TRUE(replay_json_document(document.value(), writer));
  EXPECT_EQ(writer.text.size(), std::string(R"({"a":)").size() * kDepth + 1 + kDepth +
                                    std::string(R"(,"a":null)").size() * kDepth);
}

TEST(JsonDocumentTest, SyntaxFaultsNameTheirPlace) {
  const struct {
    const char* text;
    const char* error_start;
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {"{\"a\":1} x", "parse error at line 1, column 9"},
      {"{\"a\":\n[1,]}", "parse error at line 2, column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<JsonDocument> document = parse_json_document(c.text);
    ASSERT_FAILURE_STARTS_WITH(document, c.error_start);
  }
}

}  // namespace
}  // namespace korvel
