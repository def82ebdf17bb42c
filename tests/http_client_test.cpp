/*
 * Checks what http_post reports when an answer's body ends early, either at the client's own cap
 * or because the connection broke. A loopback server is given its answer before the request goes
 * out. Error status 500 is used throughout, and the call must still succeed, since a received
 * answer is a result whatever its status.
 */
#include "platform_client/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"

namespace korvel {
namespace {

using testing::LoopbackServer;

TEST(HttpPostTest, BodyIsReadUpToTheCap) {
  // The sizes sit on both sides of the cap: 65536 bytes fit exactly, while 65537 lose their last
  // byte.
  static const struct {
    std::size_t body_size;
    std::size_t cap;
  } cases[] = {
      {0, 64 * 1024}, {64 * 1024, 64 * 1024}, {64 * 1024 + 1, 64 * 1024}, {1024 * 1024, 64 * 1024},
      {100, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_size) + " bytes, cap " + std::to_string(c.cap));
    std::string body;
    for (std::size_t i = 0; i < c.body_size; ++i) {
      body += static_cast<char>('a' + i % 26);
    }
    LoopbackServer server;
    server.answer(500, "Internal Server Error", body);
    HttpSettings settings;
    settings.max_body_bytes = c.cap;
    const Result<HttpResponse> response = http_post(server.base_url() + "/x", {}, "{}", settings);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 500);
    // A cut at the cap is the client's own choice, not a broken transfer.
    EXPECT_TRUE(response->body_complete) << response->error;
    const Result<std::string> read = response->full_body();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), body.substr(0, c.cap));
  }
}

TEST(HttpPostTest, BrokenTransferIsNotMistakenForTheCap) {
  LoopbackServer server;
  server.answer_then_cut(500, "Internal Server Error", "part");
  const Result<HttpResponse> response = http_post(server.base_url() + "/x", {}, "{}");
  ASSERT_TRUE(response.ok()) << response.error();
  // full_body() refuses the partial text, while body still holds the four bytes that arrived.
  EXPECT_FALSE(response->full_body().ok());
  EXPECT_EQ(response->body, "part");
}

}  // namespace
}  // namespace korvel
