// Chaos on a mock server's answers, set through the engine's policy: latency added to the
// server's and the response's delays, an injected error in place of the route's answer,
// a reset, a hang, a truncated or corrupted body, and a corruption a HEAD answer skips.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include <fmt/format.h>

#include "core/chaos/injected_error.h"
#include "core/util/text.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

using testing::shell_output;

// Each test sets one fault through set_policy after its server is up, so the policy must take
// effect on a server that is already running. Except for the list of error statuses, faults are
// chosen by a probability of 100, which makes them certain.
class MockServerChaos : public testing::MockServerFixture {};

// Takes a plain function pointer, so only lambdas without captures fit. Tuning starts from a
// default policy, which leaves the faults a test doesn't name at their defaults.
ChaosPolicy policy_with(void (*tune)(ChaosPolicy&)) {
  ChaosPolicy policy;
  tune(policy);
  return policy;
}

TEST_F(MockServerChaos, LatencyAddsToTheServerAndResponseDelays) {
  MockRoute route = testing::mock_test_route("GET", "/slow", R"({"slow":true})");
  // Three delays must add up: 50 ms here, 100 ms from the server and 800 ms of chaos latency, 950
  // ms in all. If the largest simply won, the answer would come after about 800 ms and fail.
  route.responses[0].delay_ms = 50;
  auto server = serve({route}, true, 100);
  set_policy(policy_with([](ChaosPolicy& p) {
    p.latency = {.probability = 100, .min_ms = 800, .max_ms = 800, .distribution = LatencyDistribution::Fixed};
  }));
  // time_starttransfer is the time in seconds until the first byte arrives. The doubled braces are
  // fmt's way of passing a single pair on to curl.
  const std::string out = shell_output(fmt::format("curl -s -o /dev/null -w '%{{time_starttransfer}}' {}/slow",
                                                   base(*server)));
  // Only a lower bound, because a busy machine may add time but can't take any away.
  EXPECT_GE(std::stod(out), 0.95) << out;
  ASSERT_TRUE(testing::poll_until([&] { return !rows().empty(); }));
  EXPECT_GE(rows()[0].duration_ms, 950u);
  // The note names the chaos share alone, while the logged duration above covers all three delays.
  EXPECT_EQ(rows()[0].note, std::optional<std::string>("Chaos: latency +800 ms"));
}

TEST_F(MockServerChaos, AnInjectedErrorReplacesTheAnswer) {
  MockRoute route = testing::mock_test_route("GET", "/pay", "<ok/>");
  // Both headers clash with ones the injected error sets itself, and 99 differs from the expected
  // 5, so a leftover from the route would show.
  route.responses[0].headers = {KeyValueRow{"", "Content-Type", "application/xml", "", true},
                                KeyValueRow{"", "Retry-After", "99", "", true}};
  auto server = serve({route});
  set_policy(policy_with([](ChaosPolicy& p) { p.error = {.probability = 100, .statuses = {503}}; }));
  const std::string out = shell_output(fmt::format("curl -s -D - {}/pay", base(*server)));
  EXPECT_TRUE(out.starts_with("HTTP/1.1 503")) << out;
  EXPECT_TRUE(out.ends_with("\r\n\r\n" + injected_error_body(503))) << out;
  // Header names are compared in lower case (the answer writes them so).
  const std::string head = ascii_lower(out.substr(0, out.find("\r\n\r\n") + 2));
  // Counts matches in the lowered head, which keeps the CRLF after its last header. A needle
  // ending in CRLF can therefore match any line, and it pins the value's end, so `retry-after: 5`
  // can't match 50.
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = head.find(needle); at != std::string::npos; at = head.find(needle, at + 1)) ++n;
    return n;
  };
  // The checks work in pairs: the bare name occurs once, and the name with its value occurs once.
  // Together they rule out a second header carrying the route's own value.
  EXPECT_EQ(count("content-type: "), 1u);
  EXPECT_EQ(count("content-type: application/json\r\n"), 1u);
  EXPECT_EQ(count("retry-after: "), 1u);
  EXPECT_EQ(count("retry-after: 5\r\n"), 1u);
  EXPECT_EQ(count("x-corvanite-chaos: error-503\r\n"), 1u);
  // The route and response are still named although their answer was replaced, so a client can
  // tell which mock was hit.
  EXPECT_EQ(count("x-corvanite-mock-route: get /pay\r\n"), 1u);
  EXPECT_EQ(count("x-corvanite-mock-response: ok\r\n"), 1u);
}

TEST_F(MockServerChaos, AResetEndsTheConnectionWithoutAnAnswer) {
  auto server = serve({testing::mock_test_route("GET", "/r")});
  set_policy(policy_with([](ChaosPolicy& p) { p.drop = {.probability = 100, .mode = DropMode::Reset}; }));
  const auto [out, status] = curl_with_status(fmt::format("{}/r", base(*server)));
  // 56 is curl's exit status for a failure while receiving data: the connection was made and then
  // broke.
  EXPECT_EQ(status, 56) << out;
  ASSERT_TRUE(testing::poll_until([&] { return !rows().empty(); }));
  EXPECT_EQ(rows()[0].outcome, ChaosOutcome::Reset);
  // No status was sent, so the row holds none rather than a zero.
  EXPECT_EQ(rows()[0].status, std::nullopt);
  EXPECT_EQ(rows()[0].note, std::optional<std::string>("Connection reset without a response (chaos)"));
}

TEST_F(MockServerChaos, AHangIsLoggedAtOnceAndResetLater) {
  auto server = serve({testing::mock_test_route("GET", "/h")});
  set_policy(policy_with([](ChaosPolicy& p) { p.drop = {.probability = 100, .mode = DropMode::Hang, .hang_ms = 2000}; }));
  const auto started = std::chrono::steady_clock::now();
  // curl blocks until the reset, so it runs on another thread. launch::async is needed: a deferred
  // task would start only at get(), and the poll below would wait for a row that no request had
  // caused.
  auto future = std::async(std::launch::async, [&] { return curl_with_status(fmt::format("{}/h", base(*server))); });
  // The row is there while curl still waits.
  ASSERT_TRUE(testing::poll_until([&] { return !rows().empty(); }, std::chrono::milliseconds(1500)));
  // A zero wait only asks whether curl has finished. The poll's limit of 1500 ms is below the 2000
  // ms hang, so the row must have come first.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(rows()[0].outcome, ChaosOutcome::Hung);
  // The row is written before the hang is over, so this is the planned time, not a measured one.
  EXPECT_EQ(rows()[0].duration_ms, 2000u);
  const auto [out, status] = future.get();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, 56) << out;
  // The 100 ms below the configured hang allow for timer differences, and the wide upper bound
  // only catches a connection that is never reset.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(MockServerChaos, BodyFaultsCutOrGarbleTheBodyAndSkipHead) {
  std::string body = R"({"items":[)";
  // Every item ends with a comma, and the closing item after the loop has none, so the untouched
  // body is valid JSON and jq can refuse only what chaos changed.
  for (int i = 0; i < 200; ++i) body += fmt::format(R"({{"id":{},"name":"item {}"}},)", i, i);
  body += R"({"id":-1}]})";
  auto server = serve({testing::mock_test_route("GET", "/list", body)});

  set_policy(policy_with([](ChaosPolicy& p) { p.corrupt = {.probability = 100, .mode = CorruptMode::Truncate}; }));
  // Each round is held to bounds and not to one exact size, so the cut may fall in a different
  // place every time.
  for (int i = 0; i < 5; ++i) {
    const std::string out = shell_output(fmt::format("curl -s -D - {}/list", base(*server)));
    const auto head_end = out.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    const std::string kept = out.substr(head_end + 4);
    // The length is that of the shortened body, so curl sees a complete answer and not a broken
    // transfer.
    EXPECT_NE(out.find(fmt::format("Content-Length: {}\r\n", kept.size())), std::string::npos) << out;
    EXPECT_GE(kept.size(), body.size() / 10);
    EXPECT_LE(kept.size(), body.size() * 9 / 10);
    // What remains must be an unchanged start of the body: truncation removes the end and alters
    // nothing before it.
    EXPECT_EQ(kept, body.substr(0, kept.size()));
    EXPECT_NE(out.find("x-corvanite-chaos: truncated-"), std::string::npos) << out.substr(0, head_end);
  }

  set_policy(policy_with([](ChaosPolicy& p) { p.corrupt = {.probability = 100, .mode = CorruptMode::Corrupt}; }));
  // The text carries on after the curl call, so the status returned is that of the last commands.
  // jq runs only if the file has the full length.
  const auto [garbled, jq_status] = curl_with_status(fmt::format(
      "-o {0}/garbled {1}/list; test $(wc -c < {0}/garbled) -eq {2} && jq . {0}/garbled > /dev/null 2>&1",
      dir.path().string(), base(*server), body.size()));
  EXPECT_NE(jq_status, 0) << garbled;  // the length held; jq refused
  // A wrong length would also have made the status above nonzero, so the size is checked on its
  // own here.
  EXPECT_EQ(shell_output(fmt::format("wc -c < {}/garbled", dir.path().string())), fmt::format("{}\n", body.size()));

  const std::string head = shell_output(fmt::format("curl -s -I {}/list", base(*server)));
  // The leading CRLF and the colon tie the match to a header line, so the name inside another
  // header's value doesn't count.
  EXPECT_EQ(ascii_lower(head).find("\r\nx-corvanite-chaos:"), std::string::npos) << head;
  // Five truncated answers, one garbled and one HEAD make seven. Waiting for all of them ensures
  // that the newest row, index 0, is the HEAD request.
  ASSERT_TRUE(testing::poll_until([&] { return rows().size() == 7; }));
  EXPECT_EQ(rows()[0].method, "HEAD");
  EXPECT_EQ(rows()[0].note, std::optional<std::string>("Chaos: corruption skipped (the response has no body)"));
}

}  // namespace
}  // namespace corvanite
