// Answers a mock server cannot send as a route gives them: a header field longer than an
// HTTP/1.1 head may carry goes out as a 500 that names it (and the call log says so), and
// a 205 goes out without its body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/servers/http1/field_bound_parser.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

using testing::shell_output;

class MockAnswerLimits : public testing::MockServerFixture {
 protected:
  //! The newest call-log row of this path.
  std::optional<ChaosLogEntry> row_of(std::string_view path) {
    for (const auto& row : rows()) {
      if (row.path == path) return row;
    }
    return std::nullopt;
  }
};

MockRoute route_with_header(std::string path, std::string name, std::string value) {
  MockRoute route = testing::mock_test_route("GET", std::move(path), R"({"ok":true})");
  route.responses.front().headers = {KeyValueRow{"", std::move(name), std::move(value), "", true}};
  return route;
}

TEST_F(MockAnswerLimits, AHeaderTooLongForTheHeadIsAnswered500WithTheReasonAndLoggedSo) {
  const std::string refused = answer_field_too_large_text("X-Long");
  struct Case {
    std::string what;
    MockRoute route;
    unsigned status;
  };
  const Case cases[] = {
      {"a static value one byte too long", route_with_header("/static", "X-Long", std::string(65534, 'v')), 500},
      {"a value that its template makes too long",
       route_with_header("/templated", "X-Long", "{{request.path}}" + std::string(65530, 'v')), 500},
      {"a value as long as a field may be", route_with_header("/fits", "X-Long", std::string(65533, 'v')), 200},
  };
  std::vector<MockRoute> routes;
  for (const auto& c : cases) routes.push_back(c.route);
  auto server = serve(std::move(routes));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.route.path;
    const std::string out =
        shell_output(fmt::format("curl -s -o /dev/stdout -w '\\n%{{http_code}}' {}{}", base(*server), path));
    const auto row = row_of(path);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, c.status);
    EXPECT_EQ(row->outcome, ChaosOutcome::Responded);
    if (c.status == 500) {
      EXPECT_EQ(out, refused + "\n500");
      EXPECT_EQ(row->note, refused);
      const auto detail = chaos_log_detail(*engine.chaos, row->id);
      ASSERT_TRUE(detail.has_value());
      EXPECT_EQ(detail->response_body, refused);
    } else {
      EXPECT_EQ(out, "{\"ok\":true}\n200");
    }
  }
  // The connection goes on after the refusal.
  const std::string both = shell_output(
      fmt::format("curl -s -o /dev/null -o /dev/null -w '%{{http_code}} ' {0}/static {0}/fits", base(*server)));
  EXPECT_EQ(both, "500 200 ");
}

TEST_F(MockAnswerLimits, ResetContentIsSentWithoutItsBody) {
  auto server = serve({testing::mock_test_route("GET", "/reset", "not sent", 205)});
  // Two answers on one connection: a body sent after the first would break the second.
  const std::string out = shell_output(fmt::format("curl -s -i {0}/reset {0}/reset", base(*server)));
  std::size_t heads = 0;
  for (std::size_t at = out.find("HTTP/1.1 205 Reset Content\r\n"); at != std::string::npos;
       at = out.find("HTTP/1.1 205 Reset Content\r\n", at + 1)) {
    ++heads;
  }
  EXPECT_EQ(heads, 2u) << out;
  EXPECT_EQ(out.find("not sent"), std::string::npos) << out;
  EXPECT_NE(out.find("Content-Length: 0\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvanite
