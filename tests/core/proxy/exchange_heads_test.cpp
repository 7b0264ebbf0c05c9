// Heads in the capture log: what a head costs counts in the store's byte limit beside the
// bodies (oldest out), and a head of tens of thousands of short lines, from the client
// and from the origin, goes through the proxy and into the log whole, and out again in
// the listing and the exchange detail.

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/exchange_detail.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/origin_peers.h"
#include "tests/core/proxy/proxy_listening_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/thread_server.h"

namespace corvanite {
namespace {

using testing::captured_header;
using testing::sample_exchange_record;

//! "<prefix><n>:1" lines, each with its CRLF.
std::string short_lines(const std::string& prefix, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += fmt::format("{}{}:1\r\n", prefix, i);
  return lines;
}

//! An origin that answers each request, once its head is in, with a 200 whose head holds
//! `lines` besides its framing, and closes the connection.
class ManyLinesOrigin : public testing::ThreadServer {
 public:
  explicit ManyLinesOrigin(std::string lines) : lines_(std::move(lines)) { start([this] { serve(); }); }
  ~ManyLinesOrigin() { stop(); }

 private:
  void serve() {
    for (;;) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      boost::asio::streambuf head;
      boost::asio::read_until(socket, head, "\r\n\r\n", ec);
      if (ec) continue;
      const std::string answer = "HTTP/1.1 200 OK\r\n" + lines_ + "content-length: 2\r\nconnection: close\r\n\r\nok";
      boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }
  }

  std::string lines_;
};

class ExchangeHeads : public testing::ProxyListeningFixture {
 protected:
  ProxyServer& proxy() { return *engine.proxy; }
};

TEST_F(ExchangeHeads, HeadsCountInTheByteLimitAndTheOldestGo) {
  // 800 exchanges of ten 36,000-byte header values: about 288 MB of heads and no body.
  const std::string value(36'000, 'v');
  std::vector<std::string> ids;
  std::uint64_t one = 0;
  for (int i = 0; i < 800; ++i) {
    ProxyExchangeRecord record = sample_exchange_record(proxy());
    for (int h = 0; h < 10; ++h) record.request_headers.push_back(captured_header(fmt::format("x-big-{}", h), value));
    one = record.stored_bytes();
    ids.push_back(begin_exchange(proxy(), std::move(record)));
  }
  EXPECT_GE(one, 360'000u);
  const ExchangeStoreTotals totals = exchange_store_totals(proxy());
  EXPECT_LE(totals.stored_bytes, kMaxStoredExchangeBytes);
  EXPECT_EQ(totals.exchanges, kMaxStoredExchangeBytes / one);
  EXPECT_EQ(totals.stored_bytes, totals.exchanges * one);
  // The newest stay, the oldest went.
  EXPECT_TRUE(get_exchange_record(proxy(), ids.back()));
  EXPECT_TRUE(get_exchange_record(proxy(), ids[ids.size() - totals.exchanges]));
  EXPECT_FALSE(get_exchange_record(proxy(), ids[ids.size() - totals.exchanges - 1]));
  EXPECT_FALSE(get_exchange_record(proxy(), ids.front()));

  // A head of many short lines costs each row as held, not only its bytes on the wire.
  ProxyExchangeRecord many = sample_exchange_record(proxy());
  const std::uint64_t before = many.stored_head_bytes();
  for (int i = 0; i < 30'000; ++i) many.response_headers.push_back(captured_header(fmt::format("r{}", i), "1"));
  EXPECT_GE(many.stored_head_bytes() - before, 30'000 * sizeof(KeyValueRow));
  clear_exchanges(proxy());
}

TEST_F(ExchangeHeads, ThirtyThousandHeaderLinesEachWayAreRecordedWholeAndListed) {
  ASSERT_TRUE(start());
  const std::uint16_t port = bound_port();
  constexpr int kLines = 30'000;
  ManyLinesOrigin origin(short_lines("r", kLines));
  const std::string authority = fmt::format("127.0.0.1:{}", origin.port());
  // Sanitizer builds take far longer over heads this size than the default read limit.
  testing::RawClient client("127.0.0.1", port, {}, std::chrono::seconds(180));
  ASSERT_TRUE(client.send(fmt::format("GET http://{}/many HTTP/1.1\r\nhost: {}\r\n{}\r\n", authority, authority,
                                      short_lines("h", kLines))));
  ASSERT_TRUE(client.read_until("\r\n\r\nok")) << client.received.substr(0, 200);
  EXPECT_TRUE(client.received.starts_with("HTTP/1.1 200 OK\r\n")) << client.received.substr(0, 200);

  ASSERT_TRUE(testing::poll_until(
      [&] {
        const auto listed = list_exchange_summaries(proxy(), 10);
        return listed.size() == 1 && listed[0].state == ProxyExchangeState::Complete;
      },
      std::chrono::seconds(60)));
  const std::string id = list_exchange_summaries(proxy(), 1)[0].id;
  auto record = get_exchange_record(proxy(), id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->request_headers.size(), static_cast<std::size_t>(kLines) + 1);
  EXPECT_EQ(record->request_headers[1].key, "h0");
  EXPECT_EQ(record->request_headers.back().key, fmt::format("h{}", kLines - 1));
  ASSERT_GE(record->response_headers.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(record->response_headers[0].key, "r0");
  EXPECT_EQ(record->response_headers[kLines - 1].key, fmt::format("r{}", kLines - 1));
  EXPECT_EQ(exchange_store_totals(proxy()).stored_bytes, record->stored_bytes());

  auto detail = testing::run_sync(*engine.runtime, proxy_exchange_detail(proxy(), pool(), id));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->request_headers.size(), record->request_headers.size());
  EXPECT_EQ(detail->response_headers.size(), record->response_headers.size());
}

}  // namespace
}  // namespace corvanite
