// Hits that arrive while another process holds the database (python3's sqlite3, BEGIN
// EXCLUSIVE) are answered 200 and stay queued until the database answers again: within a
// few seconds of the release every hit answered 200 is in the table, whether the hold
// ended inside the busy timeout (the store's try waited it out) or after it (tries failed
// "database is locked" and were made again), whatever the flood (no bodies, 32 KiB heads,
// 64 KiB bodies), and with the page's reads (`flow_list`) going on meanwhile. A write made
// during a hold past the busy timeout is reported as a StorageError; after the hold every
// store writes again.
//
// The busy timeout is set per case: the 3 s hold runs against the shipped 5 s timeout;
// the 25 s hold against the same timeout is run scaled down ten times (a 2.5 s hold past a
// 500 ms timeout), which takes the same road: every try fails, the hits wait and are tried
// again, and they are stored once the holder lets go.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/runner/flow/flow_store.h"
#include "core/webhook/inbox_commands.h"
#include "tests/core/storage/database_holder.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

using namespace std::chrono_literals;

enum class Flood { Bodyless, LargeHeads, LargeBodies };

struct HoldCase {
  const char* label;
  std::chrono::milliseconds hold;          //!< how long the holder keeps the lock at least
  std::chrono::milliseconds busy_timeout;  //!< the connection's, for this case
  Flood flood;
  int hits;
  bool reads_between;  //!< `flow_list` every 20 ms while the flood runs
};

std::string flood_request(Flood flood) {
  switch (flood) {
    case Flood::Bodyless: return "POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n";
    case Flood::LargeHeads:
      return fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nX-Pad: {}\r\nContent-Length: 0\r\n\r\n",
                         std::string(32'768, 'p'));
    case Flood::LargeBodies:
      return fmt::format("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 65536\r\n\r\n{}",
                         std::string(65'536, 'b'));
  }
  return {};
}

class HeldDatabaseFlood : public ReceiverFixture, public ::testing::WithParamInterface<HoldCase> {
 protected:
  long long committed(const std::string& sql) {
    SQLite::Database other((dir.path() / "corvanite.db").string(), SQLite::OPEN_READONLY);
    other.exec("PRAGMA busy_timeout = 5000");
    return other.execAndGet(sql).getInt64();
  }

  //! Sends `count` copies of `request` over four kept-alive connections; how many were
  //! answered 200, and how many otherwise (503 past the held-bytes bound, or no answer).
  std::pair<int, int> flood(std::uint16_t port, const std::string& request, int count) {
    constexpr int kConnections = 4;
    std::atomic<int> ok{0};
    std::atomic<int> other{0};
    std::vector<std::thread> senders;
    for (int c = 0; c < kConnections; ++c) {
      senders.emplace_back([&, c] {
        auto connection = std::make_unique<RawConnection>(port);
        for (int i = c; i < count; i += kConnections) {
          auto answer = connection->send(request) ? connection->read_answer() : std::nullopt;
          if (answer && answer->status == 200) {
            ok.fetch_add(1);
          } else {
            other.fetch_add(1);
            connection = std::make_unique<RawConnection>(port);
          }
        }
      });
    }
    for (auto& sender : senders) sender.join();
    return {ok.load(), other.load()};
  }

  static FlowDocument named_flow(const std::string& name) {
    FlowDocument flow;
    flow.name = name;
    return flow;
  }
};

TEST_P(HeldDatabaseFlood, EveryHitAnswered200IsStoredSoonAfterTheRelease) {
  const HoldCase& row = GetParam();
  engine.storage.db->set_busy_timeout(row.busy_timeout);
  engine.webhook->store_retry_delay = 50ms;
  const std::uint16_t port = started_port();
  ASSERT_NE(port, 0);
  const bool past_timeout = row.hold > row.busy_timeout;

  std::pair<int, int> answered;
  std::atomic<int> reads{0};
  std::atomic<int> failed_reads{0};
  std::chrono::steady_clock::time_point released_at;
  {
    DatabaseHolder holder(dir.path() / "corvanite.db");
    ASSERT_TRUE(holder.held());
    const auto held_at = std::chrono::steady_clock::now();
    std::atomic<bool> flooding{true};
    std::thread reader;
    if (row.reads_between) {
      reader = std::thread([&] {
        while (flooding.load()) {
          auto listed = list_flows(engine.storage);
          reads.fetch_add(1);
          if (!listed) failed_reads.fetch_add(1);
          std::this_thread::sleep_for(20ms);
        }
      });
    }
    answered = flood(port, flood_request(row.flood), row.hits);
    // A write during the hold: refused once the busy timeout has passed, else it waits
    // for the release and commits.
    if (past_timeout) {
      auto saved = save_flow(engine, named_flow("during the hold"));
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().kind, CoreErrorKind::StorageError);
      EXPECT_EQ(saved.error().message, "database is locked");
    }
    flooding = false;
    if (reader.joinable()) reader.join();
    const auto held_for = std::chrono::steady_clock::now() - held_at;
    if (held_for < row.hold) std::this_thread::sleep_for(row.hold - held_for);
    // Nothing of the flood reached the file while it was held.
    EXPECT_EQ(committed("SELECT count(*) FROM webhook_hits"), 0);
    holder.release();
    released_at = std::chrono::steady_clock::now();
  }
  EXPECT_EQ(answered.first, row.hits);
  EXPECT_EQ(answered.second, 0);
  if (row.reads_between) {
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(failed_reads.load(), 0);
  }
  const bool all_stored = poll_until(
      [&] { return committed("SELECT count(*) FROM webhook_hits") == answered.first; }, 30s, 20ms);
  EXPECT_TRUE(all_stored) << committed("SELECT count(*) FROM webhook_hits") << " of " << answered.first
                          << " hits stored";
  const auto stored_after = std::chrono::steady_clock::now() - released_at;
  EXPECT_LT(stored_after, 10s);
  RecordProperty("stored_ms_after_release",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stored_after).count()));
  if (past_timeout) {
    EXPECT_GT(engine.webhook->store_retries.load(), 0u);
  }

  // Every store writes again: a flow, an inbox, and a hit after them.
  auto saved = save_flow(engine, named_flow("after the hold"));
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM flows WHERE id = '{}'", saved->id)), 1);
  auto inbox = webhook_create_inbox(*engine.webhook, "After the hold", "", std::nullopt);
  ASSERT_TRUE(inbox.has_value()) << inbox.error().message;
  EXPECT_EQ(committed(fmt::format("SELECT count(*) FROM webhook_inboxes WHERE id = '{}'", inbox->id)), 1);
  const auto after = exchange(port, flood_request(Flood::Bodyless));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
  EXPECT_TRUE(poll_until([&] { return committed("SELECT count(*) FROM webhook_hits") == answered.first + 1; }));
  EXPECT_EQ(committed("SELECT count(*) FROM flows WHERE name = 'during the hold'"), 0);
}

const HoldCase kHoldCases[] = {
    // Inside the shipped 5 s busy timeout: the store's first try waits the hold out.
    {"ThreeSecondsBodylessWithReads", 3000ms, 5000ms, Flood::Bodyless, 1500, true},
    {"ThreeSecondsLargeHeads", 3000ms, 5000ms, Flood::LargeHeads, 300, false},
    {"ThreeSecondsLargeBodiesWithReads", 3000ms, 5000ms, Flood::LargeBodies, 300, true},
    // Past the busy timeout (25 s against 5 s, scaled down ten times): tries fail and are
    // made again until the holder lets go.
    {"PastTheTimeoutBodylessWithReads", 2500ms, 500ms, Flood::Bodyless, 1500, true},
    {"PastTheTimeoutLargeHeadsWithReads", 2500ms, 500ms, Flood::LargeHeads, 300, true},
    {"PastTheTimeoutLargeBodies", 2500ms, 500ms, Flood::LargeBodies, 300, false},
};

INSTANTIATE_TEST_SUITE_P(Holds, HeldDatabaseFlood, ::testing::ValuesIn(kHoldCases),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvanite::testing
