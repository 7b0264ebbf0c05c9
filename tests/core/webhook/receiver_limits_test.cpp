// What the receiver's connections may hold: idle connections beyond the cap, a head that
// never ends, the bound on held body bytes, and connections that a stop ends.

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "tests/core/webhook/receiver_fixture.h"
#include "tests/support/field_limit_rows.h"

namespace corvanite::testing {
namespace {

class WebhookLimitsTest : public ReceiverFixture {
 protected:
  std::uint16_t started_with(const ServerLimits& limits) {
    listener_slot()->set_limits(limits);
    return started_port();
  }
};

TEST_F(WebhookLimitsTest, AHalfSentHeadIsClosedAtItsDeadline) {
  ServerLimits limits = kWebhookServerLimits;
  limits.head_timeout = std::chrono::milliseconds(300);
  const std::uint16_t port = started_with(limits);
  RawConnection half(port);
  ASSERT_TRUE(half.send("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Le"));
  EXPECT_TRUE(half.closed_by_peer(std::chrono::seconds(10)));
  EXPECT_EQ(status().requests_handled, 0u);
}

// A field name or value over 65,533 bytes ends only its connection, with 431 in plain
// text; the receiver answers the next request.
TEST_F(WebhookLimitsTest, AHeaderFieldOver64KiBIsRefusedAndTheReceiverGoesOn) {
  const std::uint16_t port = started_port();
  const std::string plain = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  for (const auto& row : field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const auto answer = send_on_new_connection(port, "GET / HTTP/1.1\r\nHost: h\r\n" + row.line() + "\r\n", row.refused());
    if (row.refused()) {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(answer.body, "A header field is larger than 64 KiB");
      EXPECT_TRUE(answer.closed);
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(send_on_new_connection(port, plain, true).status_line(), "HTTP/1.1 200 OK");
  }
  // The same field in a chunked body's trailer, on its way to an inbox.
  const auto trailer = send_on_new_connection(
      port,
      "POST /wh/default HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" +
          FieldLimitRow{70000, false}.line() + "\r\n",
      true);
  EXPECT_EQ(trailer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(trailer.closed);
  EXPECT_EQ(send_on_new_connection(port, plain, true).status_line(), "HTTP/1.1 200 OK");
}

TEST_F(WebhookLimitsTest, BodiesPastTheHeldBoundAreTurnedAway) {
  engine.webhook->limits.held_body_bytes = 1000;
  const std::uint16_t port = started_port();
  const auto busy = exchange(port, fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\n\r\n{}",
                                               std::string(1001, 'x')));
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, R"({"error":"The receiver is busy; try again"})");
  // A chunked body counts as the whole body limit.
  const auto chunked =
      exchange(port, "POST /wh/default HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked.has_value());
  EXPECT_EQ(chunked->status, 503);
  // Within the bound, and once the refused ones have let go of theirs.
  const auto fits = exchange(port, fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n{}",
                                               std::string(1000, 'x')));
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(announced_hits(1).size(), 1u);
  EXPECT_EQ(status().requests_handled, 1u);
  EXPECT_TRUE(poll_until([&] { return engine.webhook->held_body_bytes.load() == 0; }));
}

// While the store waits for the database, captured hits pile up in the queue: each counts
// with its body and its head (a hit's own fields and rows add a few KB at most), so that
// hits without a body are bounded too.
TEST_F(WebhookLimitsTest, HitsWaitingToBeStoredCountAgainstTheBound) {
  struct Row {
    const char* label;
    std::uint64_t bound;
    std::string post;
  };
  const std::vector<Row> rows{
      {"30,000-byte bodies", 100'000,
       fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 30000\r\n\r\n{}", std::string(30'000, 'q'))},
      {"no body, a 32 KiB header", 80'000,
       fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nX-Pad: {}\r\nContent-Length: 0\r\n\r\n",
                   std::string(32'768, 'p'))},
  };
  const std::uint16_t port = started_port();
  std::size_t announced = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    engine.webhook->limits.held_body_bytes = row.bound;
    std::vector<int> statuses;
    {
      auto held = lock_db(engine.storage);
      ASSERT_TRUE(held.has_value());
      for (int i = 0; i < 4; ++i) {
        const auto answer = exchange(port, row.post);
        ASSERT_TRUE(answer.has_value());
        statuses.push_back(answer->status);
      }
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 503}));
    announced += 3;
    EXPECT_EQ(announced_hits(announced).size(), announced);
    EXPECT_TRUE(poll_until([&] { return engine.webhook->queued_hit_bytes.load() == 0; }));
    const auto after = exchange(port, row.post);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200);
    ++announced;
    EXPECT_EQ(announced_hits(announced).size(), announced);
  }
}

TEST_F(WebhookLimitsTest, AStopEndsKeptAliveConnections) {
  const std::uint16_t port = started_port();
  RawConnection kept(port);
  ASSERT_TRUE(kept.send("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}"));
  const auto answer = kept.read_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_FALSE(answer->header("connection").has_value()) << "kept alive";
  ASSERT_TRUE(stop().has_value());
  EXPECT_TRUE(kept.closed_by_peer(std::chrono::seconds(5)));
}

TEST_F(WebhookLimitsTest, CapturesAreAnsweredBesideFiveThousandIdleConnections) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 16'000) GTEST_SKIP() << "the descriptor limit allows " << files.rlim_max;
  const rlimit before = files;
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  const std::uint16_t port = started_port();
  {
    std::vector<std::unique_ptr<RawConnection>> idle;
    idle.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
      idle.push_back(std::make_unique<RawConnection>(port));
      ASSERT_TRUE(idle.back()->open());
    }
    for (int i = 0; i < 3; ++i) {
      const auto answer = exchange(port, "POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}");
      ASSERT_TRUE(answer.has_value()) << "capture " << i;
      EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(announced_hits(3).size(), 3u);
  }
  ASSERT_TRUE(stop().has_value());
  ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace corvanite::testing
