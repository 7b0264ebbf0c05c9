// A chained value is the answer its upstream request just gave: sent while another program
// holds the database (its row waits for the database meanwhile), after an earlier row or
// with none, and after rows whose record time does not read or lies ahead of the clock.
// Against a loopback server that counts its answers.

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/chaining/recorded_responses.h"
#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history_upkeep.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/chaining/counter_chain_fixture.h"
#include "tests/core/storage/database_holder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/core/http/loopback_server.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

class ChainFetchedValue : public testing::CounterChainFixture {};

using testing::chain;

// While another program holds the database, an upstream request sent again (always, or
// because its row is missing or expired) answers, its row waits for the database, and the
// request that chains it goes out with that answer: not the older row's value, and not
// "has no response yet" when there was none. A second reference to it in the same send
// takes the same answer. Once the holder lets go the row lands, and reading it gives the
// value the send used.
TEST_F(ChainFetchedValue, AnUpstreamSentDuringAHoldGivesTheValueItJustAnswered) {
  struct Case {
    const char* label;
    const char* policy;
    bool earlier_row;
  };
  const Case cases[] = {
      {"always_run after an earlier row", "always_run", true},
      {"always_run with no row yet", "always_run", false},
      {"an expired row", "if_missing_or_expired", true},
      {"a missing row", "if_missing_or_expired", false},
  };
  int answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec_sql("DELETE FROM chain_responses");
    if (c.earlier_row) {
      ASSERT_TRUE(send(chain("body", "$.n", "always_run")).result);
      ++answered;
      set_recorded_at(rfc3339_utc(std::chrono::system_clock::now() - std::chrono::minutes(10)));
    }
    const std::string expected = std::to_string(++answered);
    Sent sent;
    {
      testing::DatabaseHolder holder(storage().db_path);
      ASSERT_TRUE(holder.held());
      sent = send(chain("body", "$.n", c.policy), chain("header", "X-N", c.policy));
      ASSERT_TRUE(sent.result) << sent.result.error().display();
      EXPECT_GT(storage().history_upkeep->waiting_writes->count(), 0u);
    }
    expect_header(sent, "X-Value", expected);
    expect_header(sent, "X-Second", expected);
    ASSERT_EQ(sent.result->chained_values.size(), 2u);
    EXPECT_TRUE(sent.result->chained_values[0].ran_upstream);
    EXPECT_FALSE(sent.result->chained_values[1].ran_upstream);
    EXPECT_EQ(sent.result->chained_values[0].value_preview, expected);
    EXPECT_LE(sent.result->chained_values[0].response_age_secs, 1u);
    // The row, once written, gives the same value.
    ASSERT_TRUE(writes_settled());
    const Sent from_row = send(chain("body", "$.n", "last_response"), chain("header", "X-N", "last_response"));
    ASSERT_TRUE(from_row.result) << from_row.result.error().display();
    expect_header(from_row, "X-Value", expected);
    expect_header(from_row, "X-Second", expected);
  }
}

// A stored record time that does not read (empty too) counts as expired; one that lies
// ahead of the clock is as old as nothing (age 0), so it is used. Either way the next
// send of the upstream request replaces the row, and later references read its answer.
TEST_F(ChainFetchedValue, ARowOfAnUnreadableEmptyOrFutureTimeIsReplacedByTheNextSend) {
  struct Case {
    std::string stored_at;
    bool expired;
  };
  const std::string tomorrow = rfc3339_utc(std::chrono::system_clock::now() + std::chrono::hours(24));
  const Case cases[] = {{"yesterday", true}, {"", true}, {tomorrow, false}};
  int answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_at);
    exec_sql("DELETE FROM chain_responses");
    ASSERT_TRUE(send(chain("body", "$.n", "always_run")).result);
    const std::string stored_value = std::to_string(++answered);
    set_recorded_at(c.stored_at);
    const Sent checked = send(chain("body", "$.n", "if_missing_or_expired"));
    ASSERT_TRUE(checked.result) << checked.result.error().display();
    const ChainedValueInfo& info = checked.result->chained_values.at(0);
    EXPECT_EQ(info.ran_upstream, c.expired);
    if (c.expired) {
      expect_header(checked, "X-Value", std::to_string(++answered));
    } else {
      EXPECT_EQ(info.response_age_secs, 0u);
      expect_header(checked, "X-Value", stored_value);
      ASSERT_TRUE(send(chain("body", "$.n", "always_run")).result);
      ++answered;
    }
    // The row now holds the newest answer, stamped with a time that reads.
    EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-counter'"),
              fmt::format(R"({{"n":{}}})", answered));
    EXPECT_LE(recorded_age_secs(query_text("SELECT recorded_at FROM chain_responses WHERE request_id = 'req-counter'")),
              1u);
    const Sent used = send(chain("body", "$.n", "last_response"));
    ASSERT_TRUE(used.result) << used.result.error().display();
    expect_header(used, "X-Value", std::to_string(answered));
  }
}

// The answer a send just gave reads as its row does: what the server answered, with this
// send's own credential, echoed back, hidden as the row hides it; held or not.
TEST_F(ChainFetchedValue, AValueJustFetchedIsMaskedAsItsRowIs) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "free");
    Sent sent;
    {
      std::optional<testing::DatabaseHolder> holder;
      if (held) holder.emplace(storage().db_path);
      sent = send(chain("header", "X-Echo", "always_run"));
      ASSERT_TRUE(sent.result) << sent.result.error().display();
    }
    ASSERT_TRUE(writes_settled());
    const Sent from_row = send(chain("header", "X-Echo", "last_response"));
    ASSERT_TRUE(from_row.result) << from_row.result.error().display();
    const std::string fetched = sent.result->chained_values.at(0).value_preview;
    EXPECT_EQ(fetched, from_row.result->chained_values.at(0).value_preview);
    EXPECT_EQ(fetched.find("counter-credential-0123456789"), std::string::npos) << fetched;
    EXPECT_FALSE(fetched.empty());
  }
}

}  // namespace
}  // namespace corvanite
