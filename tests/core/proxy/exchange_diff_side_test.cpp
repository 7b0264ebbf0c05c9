// A captured exchange as one side of a response comparison: its response as the client
// read it (a gzip body made by the gzip tool is inflated), the default label, the
// refusals for tunnels and exchanges no longer stored, and two XML answers compared line
// by line after the pretty printer.

#include <fstream>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/processing/diff/diff_responses.h"
#include "core/processing/diff/prepare_body.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/exchange_diff_side.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::captured_header;
using testing::ProxyFixture;
using testing::sample_exchange_record;

class ExchangeDiffSide : public ProxyFixture {
 protected:
  ProxyServer& proxy() { return *engine.proxy; }

  //! A completed exchange of `path` answered `status` with `body` of `content_type`.
  std::string answered(std::string path, std::uint16_t status, std::string content_type, std::string body,
                       std::string coding = "") {
    auto record = sample_exchange_record(proxy(), std::move(path));
    record.response_status_text = status == 200 ? "OK" : "Not Found";
    record.response_headers = {captured_header("content-type", content_type)};
    if (!coding.empty()) record.response_headers.push_back(captured_header("Content-Encoding", coding));
    record.summary.response_content_type = std::move(content_type);
    record.summary.response_size = static_cast<std::uint32_t>(body.size());
    record.response_body = std::move(body);
    record.summary.status = status;
    record.summary.state = ProxyExchangeState::Complete;
    record.summary.duration_ms = 9;
    record.timing = ProxyTiming{1, std::nullopt, 5, 8};
    return begin_exchange(proxy(), std::move(record));
  }

  std::string gzip(const std::string& input) {
    const auto path = dir.path() / "gzip-input";
    {
      std::ofstream out(path, std::ios::binary);
      out << input;
    }
    return testing::shell_output("gzip -c -n < " + testing::shell_quote(path.string()));
  }
};

TEST_F(ExchangeDiffSide, TheSideIsTheResponseAsTheClientReadItUnderItsLabel) {
  if (!testing::has_debian_program("gzip")) GTEST_SKIP() << "gzip is not installed (scripts/install-deps)";
  const std::string id = answered("/users/7", 200, "application/json", gzip(R"({"id":7})"), "gzip");
  const auto side = proxy_exchange_diff_side(proxy(), id, "  ");
  ASSERT_TRUE(side) << side.error().message;
  const auto summary = get_exchange_record(proxy(), id)->summary;
  EXPECT_EQ(side->summary.label, fmt::format("#{} GET http://example.test/users/7", summary.seq));
  EXPECT_EQ(side->summary.source_kind, "proxy");
  EXPECT_EQ(side->summary.source_id, id);
  EXPECT_EQ(side->summary.status_code, 200);
  EXPECT_EQ(side->summary.status_text, "OK");
  EXPECT_EQ(side->summary.http_version, "HTTP/1.1");
  EXPECT_EQ(side->summary.content_type, "application/json");
  EXPECT_EQ(side->summary.total_us, 8000u);
  EXPECT_EQ(*side->body, R"({"id":7})");
  EXPECT_EQ(side->summary.body_size_bytes, 8u);
  EXPECT_EQ(side->headers.size(), 2u);
  EXPECT_EQ(proxy_exchange_diff_side(proxy(), id, " Before ")->summary.label, "Before");
  // The store keeps the body as captured.
  EXPECT_NE(get_exchange_record(proxy(), id)->response_body, R"({"id":7})");
}

TEST_F(ExchangeDiffSide, TunnelsAndExchangesNoLongerStoredAreRefused) {
  auto tunnel = sample_exchange_record(proxy(), "", "CONNECT");
  tunnel.summary.host = "api.test";
  tunnel.summary.state = ProxyExchangeState::Tunnel;
  const std::string tunnel_id = begin_exchange(proxy(), std::move(tunnel));
  const auto refused = proxy_exchange_diff_side(proxy(), tunnel_id, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message,
            "This HTTPS connection to api.test was tunnelled without decryption, so its response was not captured. "
            "Turn on HTTPS decryption and send it again.");

  const std::string id = answered("/a", 200, "text/plain", "a");
  delete_exchange(proxy(), id);
  const auto gone = proxy_exchange_diff_side(proxy(), id, "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Captured exchange '" + id + "' is no longer in the capture log");
}

TEST_F(ExchangeDiffSide, TwoXmlAnswersAreComparedLineByLineAfterThePrettyPrinter) {
  const std::string before = answered("/catalog", 200, "application/xml", R"(<catalog><book id="1">Dune</book></catalog>)");
  const std::string after =
      answered("/catalog", 404, "application/xml", R"(<catalog><book id="1">Dune</book><book id="2">Emma</book></catalog>)");
  const auto left = proxy_exchange_diff_side(proxy(), before, "");
  const auto right = proxy_exchange_diff_side(proxy(), after, "");
  ASSERT_TRUE(left && right);
  const auto left_body = prepare_diff_body(left->summary.label, *left->body, left->summary.content_type);
  const auto right_body = prepare_diff_body(right->summary.label, *right->body, right->summary.content_type);
  const DiffResult result = diff_responses(*left, *right, left_body, right_body, DiffOptions{});
  EXPECT_EQ(result.report.body.mode, BodyDiffMode::Xml);
  EXPECT_EQ(result.left_text, "<catalog>\n  <book id=\"1\">Dune</book>\n</catalog>");
  EXPECT_EQ(result.report.body.lines.added, 1u);
  EXPECT_EQ(result.report.body.lines.removed, 0u);
  EXPECT_FALSE(result.report.body.identical);
  EXPECT_TRUE(result.report.status_changed);
}

}  // namespace
}  // namespace corvanite
