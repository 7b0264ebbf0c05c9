// The capture log's store: its bounds (count and kept bytes, oldest out first), the
// capturing body's counts and its one completion, the records of CONNECT tunnels, and the
// operations that complete, fail, copy, list, delete and clear exchanges.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/store/capturing_body.h"
#include "core/proxy/store/exchange_store.h"
#include "tests/core/proxy/exchange_samples.h"
#include "tests/core/proxy/proxy_fixture.h"

namespace corvanite {
namespace {

using testing::ProxyFixture;
using testing::record_sample_exchange;
using testing::sample_exchange_record;

constexpr std::uint64_t kMiB = 1024 * 1024;

class ExchangeStore : public ProxyFixture {
 protected:
  ProxyServer& proxy() { return *engine.proxy; }

  //! Records an exchange whose kept request body is `body_bytes` long.
  std::string record_with_body(std::uint64_t body_bytes) {
    auto record = sample_exchange_record(proxy());
    record.request_body.assign(body_bytes, 'b');
    return begin_exchange(proxy(), std::move(record));
  }

  //! Records an exchange that stores `stored_bytes` in all, its head and a request body of
  //! the rest; a size below the head's gives the head alone. Returns its id and its size.
  std::pair<std::string, std::uint64_t> record_of_size(std::uint64_t stored_bytes) {
    auto record = sample_exchange_record(proxy());
    const std::uint64_t head = record.stored_head_bytes();
    record.request_body.assign(stored_bytes > head ? stored_bytes - head : 0, 'b');
    const std::uint64_t size = record.stored_bytes();
    return {begin_exchange(proxy(), std::move(record)), size};
  }

  //! The stored bytes of a stored exchange's head.
  std::uint64_t head_bytes_of(const std::string& id) {
    auto record = get_exchange_record(proxy(), id);
    EXPECT_TRUE(record) << id;
    return record ? record->stored_head_bytes() : 0;
  }

  bool stored(const std::string& id) { return get_exchange_record(proxy(), id).has_value(); }

  ProxyExchangeSummary summary_of(const std::string& id) {
    auto record = get_exchange_record(proxy(), id);
    EXPECT_TRUE(record) << id;
    return record ? record->summary : ProxyExchangeSummary{};
  }
};

TEST_F(ExchangeStore, TheFiveThousandAndFirstExchangeEvictsTheOldest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5001; ++i) ids.push_back(record_sample_exchange(proxy(), "/n/" + std::to_string(i)));
  EXPECT_EQ(exchange_store_totals(proxy()).exchanges, 5000u);
  EXPECT_FALSE(stored(ids[0]));
  EXPECT_TRUE(stored(ids[1]));
  EXPECT_TRUE(stored(ids[5000]));
  const auto newest = list_exchange_summaries(proxy(), 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].id, ids[5000]);
  EXPECT_EQ(newest[0].seq, 5001u);
}

TEST_F(ExchangeStore, PastTheByteLimitTheOldestGoUntilTheBytesFitOrOneIsLeft) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;  //!< stored bytes (head and body) of each exchange, oldest first; 0: a head alone
    std::vector<std::size_t> kept;     //!< which of them stay
  };
  const std::vector<Case> cases{
      {"three of 90 MiB pass 256 MiB: the oldest goes", {90 * kMiB, 90 * kMiB, 90 * kMiB}, {1, 2}},
      {"exactly 256 MiB stays whole", {128 * kMiB, 128 * kMiB}, {0, 1}},
      {"a head more: the oldest goes", {128 * kMiB, 128 * kMiB, 0}, {1, 2}},
      {"one exchange alone may hold more", {257 * kMiB}, {0}},
      {"a newer small one evicts the big one", {257 * kMiB, 0}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_exchanges(proxy());
    std::vector<std::pair<std::string, std::uint64_t>> made;
    for (auto bytes : c.sizes) made.push_back(record_of_size(bytes));
    std::uint64_t expected_bytes = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
      EXPECT_EQ(stored(made[i].first), kept) << i;
      if (kept) expected_bytes += made[i].second;
    }
    const auto totals = exchange_store_totals(proxy());
    EXPECT_EQ(totals.exchanges, c.kept.size());
    EXPECT_EQ(totals.stored_bytes, expected_bytes);
  }
  clear_exchanges(proxy());
}

TEST_F(ExchangeStore, AChangeThatGrowsABodyPastTheLimitEvictsOlderExchanges) {
  const std::string older = record_with_body(200 * kMiB);
  const std::string newer = record_sample_exchange(proxy());
  store_response_body(proxy(), newer, std::chrono::steady_clock::now(),
                      CapturedBody{std::string(100 * kMiB, 'r'), std::nullopt, 100 * kMiB});
  EXPECT_FALSE(stored(older));
  EXPECT_TRUE(stored(newer));
  EXPECT_EQ(exchange_store_totals(proxy()).stored_bytes, 100 * kMiB + head_bytes_of(newer));
  clear_exchanges(proxy());
}

//! Feeds `total` bytes through a capturing body in frames of at most `frame` bytes.
CapturedBody pass_through(std::uint64_t total, std::size_t frame) {
  std::optional<CapturedBody> out;
  {
    CapturingBody body(kExchangeBodyCaptureLimit, [&out](CapturedBody captured) { out = std::move(captured); });
    const std::string chunk(frame, 'z');
    for (std::uint64_t left = total; left > 0;) {
      const std::size_t n = left < frame ? static_cast<std::size_t>(left) : frame;
      body.data(std::string_view(chunk).substr(0, n));
      left -= n;
    }
    body.end();
  }
  EXPECT_TRUE(out.has_value());
  return out.value_or(CapturedBody{});
}

TEST_F(ExchangeStore, ALargeBodyKeepsEightMebibytesAndReportsItsWholeSize) {
  struct Case {
    std::uint64_t total;
    std::size_t frame;
    std::size_t kept;
    std::uint32_t reported;
  };
  const Case cases[] = {
      {10'000'000, 65'536, 8'388'608, 10'000'000},
      {10'000'000, 3'000'001, 8'388'608, 10'000'000},  // the frame that crosses the limit is cut
      {8'388'608, 8'388'608, 8'388'608, 8'388'608},
      {100, 7, 100, 100},
      {4'294'967'296ull + 1, 1 << 20, 8'388'608, 4'294'967'295u},  // 4 GiB + 1 saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    CapturedBody captured = pass_through(c.total, c.frame);
    EXPECT_EQ(captured.total, c.total);
    EXPECT_EQ(captured.kept.size(), c.kept);
    EXPECT_FALSE(captured.error);

    const std::string id = record_sample_exchange(proxy());
    const auto started = std::chrono::steady_clock::now();
    store_response_body(proxy(), id, started, std::move(captured));
    const auto record = get_exchange_record(proxy(), id).value();
    EXPECT_EQ(record.summary.response_size, c.reported);
    EXPECT_EQ(record.response_body.size(), c.kept);
    EXPECT_EQ(record.summary.state, ProxyExchangeState::Complete);
    EXPECT_TRUE(record.summary.duration_ms.has_value());
    EXPECT_EQ(record.timing.total_ms, record.summary.duration_ms);
    EXPECT_FALSE(record.summary.error);
  }
}

TEST_F(ExchangeStore, ACapturingBodyCompletesOnceOnEndErrorOrDrop) {
  enum class Step { End, Fail, DropBeforeEnd, DropAfterInnerEnd, EndThenFail };
  struct Case {
    const char* name;
    Step step;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"end", Step::End, std::nullopt},
      {"error", Step::Fail, "connection closed before message completed"},
      {"dropped mid-body", Step::DropBeforeEnd, "The connection closed before the body ended"},
      {"dropped after the inner body ended", Step::DropAfterInnerEnd, std::nullopt},
      {"an error after the end changes nothing", Step::EndThenFail, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int completions = 0;
    CapturedBody last;
    {
      CapturingBody body(4, [&](CapturedBody captured) {
        ++completions;
        last = std::move(captured);
      });
      body.data("abc");
      body.data("defg");
      switch (c.step) {
        case Step::End: body.end(); break;
        case Step::Fail: body.fail("connection closed before message completed"); break;
        case Step::DropBeforeEnd: break;
        case Step::DropAfterInnerEnd: body.inner_reached_end(); break;
        case Step::EndThenFail:
          body.end();
          body.fail("late");
          body.data("more");
          break;
      }
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(last.kept, "abcd");
    EXPECT_EQ(last.total, 7u);
    EXPECT_EQ(last.error, c.error);
  }
}

TEST_F(ExchangeStore, BodyErrorsFailTheResponseButNotTheRequest) {
  const std::string id = record_sample_exchange(proxy());
  store_request_body(proxy(), id, CapturedBody{"partial", "error reading a body from connection", 7});
  auto after_request = summary_of(id);
  EXPECT_EQ(after_request.state, ProxyExchangeState::Pending);
  EXPECT_EQ(after_request.request_size, 7u);
  EXPECT_FALSE(after_request.error);

  store_response_body(proxy(), id, std::chrono::steady_clock::now(),
                      CapturedBody{"half", std::string(kBodyClosedEarlyText), 4});
  auto after_response = summary_of(id);
  EXPECT_EQ(after_response.state, ProxyExchangeState::Failed);
  EXPECT_EQ(after_response.error, "The connection closed before the body ended");
  EXPECT_EQ(after_response.response_size, 4u);
  EXPECT_EQ(get_exchange_record(proxy(), id)->request_body, "partial");
  EXPECT_EQ(exchange_store_totals(proxy()).stored_bytes, 11u + head_bytes_of(id));
}

TEST_F(ExchangeStore, ConnectExchangesBracketIpv6HostsAndLoseTheirStatusWhenTheyFail) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"example.com", 443, "example.com:443", "https://example.com:443"},
      {"::1", 443, "[::1]:443", "https://[::1]:443"},
      {"[::1]", 8443, "[::1]:8443", "https://[::1]:8443"},
      {"2001:db8::7", 443, "[2001:db8::7]:443", "https://[2001:db8::7]:443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string id = begin_connect_exchange(proxy(), c.host, c.port, "::1");
    const auto record = get_exchange_record(proxy(), id).value();
    const auto& s = record.summary;
    EXPECT_EQ(s.method, "CONNECT");
    EXPECT_EQ(s.scheme, "https");
    EXPECT_EQ(s.host, c.host);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(s.url, c.url);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.state, ProxyExchangeState::Pending);
    EXPECT_EQ(s.client_ip, "::1");
    EXPECT_EQ(record.http_version, "HTTP/1.1");
    EXPECT_EQ(record.response_status_text, "Connection established");
    EXPECT_EQ(record.timing, ProxyTiming{});

    fail_exchange(proxy(), id, "Timed out connecting to " + c.path, std::chrono::steady_clock::now());
    const auto failed = summary_of(id);
    EXPECT_EQ(failed.state, ProxyExchangeState::Failed);
    EXPECT_FALSE(failed.status.has_value());
    EXPECT_EQ(failed.error, "Timed out connecting to " + c.path);
    EXPECT_TRUE(failed.duration_ms.has_value());
  }
  // A plain request that fails keeps the status it had.
  const std::string plain = record_sample_exchange(proxy());
  update_exchange(proxy(), plain, [](ProxyExchangeRecord& r) { r.summary.status = 502; });
  fail_exchange(proxy(), plain, "upstream gone", std::chrono::steady_clock::now());
  EXPECT_EQ(summary_of(plain).status, 502);
}

TEST_F(ExchangeStore, IdsSequenceAndStartTimesOfNewExchanges) {
  // A version 4 UUID's digits: the version nibble 4, the variant's 8, 9, a or b.
  const std::regex id_form("px-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const std::regex time_form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  const std::uint32_t captured_before = proxy().captured.load();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(record_sample_exchange(proxy()));
  ids.push_back(begin_connect_exchange(proxy(), "example.com", 443, "127.0.0.1"));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto s = summary_of(ids[i]);
    EXPECT_TRUE(std::regex_match(s.id, id_form)) << s.id;
    EXPECT_TRUE(std::regex_match(s.started_at, time_form)) << s.started_at;
    EXPECT_EQ(s.seq, i + 1);
  }
  EXPECT_EQ(proxy().captured.load(), captured_before + 4);
}

TEST_F(ExchangeStore, StartTimesReadAsTheClockTextWhateverSecondCameBefore) {
  // In the order given, on one thread: the text kept of one second must never leak into
  // another's.
  const UtcInstant instants[] = {
      {1'700'000'000, 0},           {1'700'000'000, 999'999'999}, {1'700'000'000, 5'000'000},
      {1'700'000'001, 120'000'000}, {1'699'999'999, 987'654'321}, {0, 1'000'000},
      {253'402'300'799, 999'000'000}, {951'782'400, 42'000'000},  {951'782'400, 42'999'999},
  };
  for (const UtcInstant& at : instants) {
    EXPECT_EQ(exchange_started_at_text(at), iso_timestamp_text(at)) << at.seconds << "." << at.nanos;
  }
  // Another thread keeps a second of its own.
  std::string other;
  std::thread([&] { other = exchange_started_at_text({1'700'000'000, 7'000'000}); }).join();
  EXPECT_EQ(other, iso_timestamp_text({1'700'000'000, 7'000'000}));
  EXPECT_EQ(exchange_started_at_text({951'782'400, 3'000'000}), iso_timestamp_text({951'782'400, 3'000'000}));
}

TEST_F(ExchangeStore, NewIdsAreVersionFourAndNeverRepeat) {
  const std::regex id_form("px-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  std::set<std::string> seen;
  // Past the size of one thread's buffer of random bytes, so that a refill is crossed.
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_exchange_id();
    ASSERT_TRUE(std::regex_match(id, id_form)) << id;
    ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST_F(ExchangeStore, ListingDeletingAndClearing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(record_with_body(10));
  EXPECT_TRUE(list_exchange_summaries(proxy(), 0).empty());
  const auto all = list_exchange_summaries(proxy(), 4'294'967'295u);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, ids[2]);
  EXPECT_EQ(all[2].id, ids[0]);

  EXPECT_TRUE(delete_exchange(proxy(), ids[1]));
  EXPECT_FALSE(delete_exchange(proxy(), ids[1]));
  EXPECT_EQ(exchange_store_totals(proxy()).stored_bytes, 20u + head_bytes_of(ids[0]) + head_bytes_of(ids[2]));
  const auto left = list_exchange_summaries(proxy(), 10);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, ids[2]);
  EXPECT_EQ(left[1].id, ids[0]);

  const auto gone = get_exchange_record(proxy(), ids[1]);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Captured exchange '" + ids[1] + "' is no longer in the capture log");

  clear_exchanges(proxy());
  EXPECT_TRUE(list_exchange_summaries(proxy(), 10).empty());
  EXPECT_EQ(exchange_store_totals(proxy()).stored_bytes, 0u);
  // An update for an exchange that was in flight finds nothing; the numbering goes on.
  update_exchange(proxy(), ids[0], [](ProxyExchangeRecord& r) { r.summary.status = 200; });
  EXPECT_TRUE(list_exchange_summaries(proxy(), 10).empty());
  EXPECT_EQ(summary_of(record_sample_exchange(proxy())).seq, 4u);
}

TEST_F(ExchangeStore, ASummaryWritesEveryFieldInOrderWithNullsForWhatIsUnknown) {
  ProxyExchangeSummary s;
  s.id = "px-0";
  s.method = "GET";
  EXPECT_EQ(reader::to_json_text(s),
            R"({"id":"px-0","seq":0,"started_at":"","method":"GET","scheme":"","host":"","port":0,"path":"",)"
            R"("url":"","state":"pending","status":null,"request_content_type":"","response_content_type":"",)"
            R"("request_size":0,"response_size":0,"duration_ms":null,"error":null,"client_ip":"","decrypted":false,)"
            R"("chaos":null})");
  EXPECT_EQ(reader::to_json_text(ProxyTiming{1, std::nullopt, 3, std::nullopt}),
            R"({"connect_ms":1,"tls_ms":null,"ttfb_ms":3,"total_ms":null})");
}

}  // namespace
}  // namespace corvanite
