// An inbox answer that its template gives a header field longer than an HTTP/1.1 head may
// carry: sent as a 500 that names the field, and the hit records that answer.

#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/servers/http1/field_bound_parser.h"
#include "core/webhook/inbox_commands.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

// Drives a running receiver over raw HTTP/1.1 connections with a response template whose single
// header value lies just past the length limit or exactly at it. For each case the test stores the
// template, sends a request to the default inbox, and holds both the answer on the wire and the
// announced hit against the expected status. All cases share one receiver, so the announced hits
// add up from case to case.
class WebhookAnswerLimits : public ReceiverFixture {
 protected:
  void set_template(const WebhookResponseTemplate& response) {
    auto updated = webhook_update_inbox(*engine.webhook, "default", "", response);
    ASSERT_TRUE(updated.has_value()) << updated.error().message;
  }
};

TEST_F(WebhookAnswerLimits, AHeaderTooLongForTheHeadIsAnswered500AndTheHitSaysSo) {
  const std::uint16_t port = started_port();
  const std::string refused = answer_field_too_large_text("X-Long");
  struct Case {
    std::string what;
    std::string value;
    unsigned status;
  };
  // The limit applies to the value after its template is filled in: for a GET, {{request.method}}
  // becomes 3 bytes, and 3 + 65531 = 65534, one more than the 65533 that passes.
  const Case cases[] = {
      {"a value one byte too long", std::string(65534, 'v'), 500},
      {"a value its template makes too long", "{{request.method}}" + std::string(65531, 'v'), 500},
      {"a value as long as a field may be", std::string(65533, 'v'), 200},
  };
  std::size_t hits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebhookResponseTemplate response;
    response.headers = {KeyValueRow{"", "X-Long", c.value, "", true}};
    response.body = "{\"ok\":true}";
    set_template(response);
    RawConnection connection(port);
    ASSERT_TRUE(connection.send("GET /wh/default HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    // The GET /wh sent after a refusal must not count as a hit, or the next case would find more
    // hits than its running number.
    const auto announced = announced_hits(++hits);
    ASSERT_EQ(announced.size(), hits);
    EXPECT_EQ(announced.back()["response_status"], c.status);
    if (c.status == 500) {
      EXPECT_EQ(answer->body, refused);
      EXPECT_EQ(answer->header("content-type"), "text/plain; charset=utf-8");
      EXPECT_TRUE(answer->header("x-corvanite-hit-id").has_value());
      // The connection goes on after the refusal.
      ASSERT_TRUE(connection.send("GET /wh HTTP/1.1\r\nHost: h\r\n\r\n"));
      const auto next = connection.read_answer();
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(next->status, 200);
    } else {
      EXPECT_EQ(answer->body, "{\"ok\":true}");
    }
  }
}

}  // namespace
}  // namespace corvanite::testing
