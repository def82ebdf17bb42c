// The packed page as the program serves it, on each drawing path: the class the shell chooses
// reaches the document's root element, and the packed style sheet has rules for it.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "graphics/acceleration_policy.h"
#include "page/asset_server.h"
#include "page/embedded_assets.h"

namespace korvel {
namespace {

constexpr char kBaseUrl[] = "https://learn.test";

// The style sheet the document links, "/assets/<name>.css".
std::string linked_style_sheet(const std::string& document) {
  std::smatch match;
  const std::regex link(R"re(<link rel="stylesheet"[^>]* href="(/assets/[^"]+\.css)")re");
  return std::regex_search(document, match, link) ? match[1].str() : "";
}

TEST(PackedPageDrawing, TheRootElementSaysWhetherThePageIsDrawnInSoftware) {
  const struct {
    AccelerationPolicy policy;
    bool marked;
  } cases[] = {
      {AccelerationPolicy::kNever, true},
      {AccelerationPolicy::kAlways, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(acceleration_policy_name(c.policy));
    AssetServer server(embedded_asset_table(), kBaseUrl, std::string(page_root_class(c.policy)));
    Result<AssetResponse> document = server.serve("/");
    ASSERT_TRUE(document.ok()) << document.error();
    EXPECT_EQ(
        document->body.find("<html class=\"drawn-in-software\" lang=\"en\">") != std::string::npos,
        c.marked)
        << document->body.substr(0, 200);
    EXPECT_NE(document->body.find("<html"), std::string::npos);
  }
}

TEST(PackedPageDrawing, ThePackedStyleSheetStylesTheSoftwarePath) {
  AssetServer server(embedded_asset_table(), kBaseUrl);
  Result<AssetResponse> document = server.serve("/");
  ASSERT_TRUE(document.ok()) << document.error();
  const std::string sheet_key = linked_style_sheet(document->body);
  ASSERT_FALSE(sheet_key.empty()) << "no style sheet linked from the packed document";
  Result<AssetResponse> sheet = server.serve(sheet_key);
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  const std::string selector =
      "." + std::string(page_root_class(AccelerationPolicy::kNever)) + " .particles";
  EXPECT_NE(sheet->body.find(selector), std::string::npos) << sheet_key;
}

}  // namespace
}  // namespace korvel
