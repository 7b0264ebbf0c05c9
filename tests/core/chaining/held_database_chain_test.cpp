// While another program holds the database, a chain reads the newest answer of its
// upstream request: the latest response that waits for the database, not the row from
// before the hold, whatever the reference's policy, and so does the preview of a chained
// value. After a stop and a start beside the same holder, it reads the one kept aside;
// once the holder lets go, that one is the row.

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/chaining/recorded_responses.h"
#include "core/commands/chain_source_preview.h"
#include "core/runtime/runtime.h"
#include "core/storage/kept_writes.h"
#include "tests/core/chaining/counter_chain_fixture.h"
#include "tests/core/storage/database_holder.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::chain;

class HeldDatabaseChain : public testing::CounterChainFixture {
 protected:
  //! Sends the counter itself, as the page does.
  Result<HttpExecutionResult> send_counter() {
    auto saved = find_saved_request(*engine.collections, "req-counter");
    if (!saved) return make_error(CoreErrorKind::NotFound, "no counter");
    return testing::run_sync(*engine.runtime,
                             run_chained_request(engine, default_exec_scope(), saved_request_to_tab(*saved), {}, {}));
  }

  std::string preview() {
    auto value = preview_chain_value(engine, "req-counter", ChainSource::Body, "$.n");
    return value ? *value : "error: " + value.error().display();
  }

  //! Each reference that may use the latest response sends the newest answer, `n`,
  //! without sending the counter.
  void expect_every_reader_reads(int n) {
    const std::string expected = std::to_string(n);
    struct Reference {
      const char* label;
      std::string text;
    };
    const Reference references[] = {
        {"the default policy", R"({{$chain("req-counter","body","$.n")}})"},
        {"last_response", chain("body", "$.n", "last_response")},
        {"if_missing_or_expired", chain("body", "$.n", "if_missing_or_expired")},
        {"a header, last_response", chain("header", "X-N", "last_response")},
    };
    for (const Reference& reference : references) {
      SCOPED_TRACE(reference.label);
      const Sent sent = send(reference.text);
      ASSERT_TRUE(sent.result) << sent.result.error().display();
      expect_header(sent, "X-Value", expected);
      ASSERT_EQ(sent.result->chained_values.size(), 1u);
      EXPECT_FALSE(sent.result->chained_values[0].ran_upstream);
      EXPECT_EQ(sent.result->chained_values[0].value_preview, expected);
    }
    EXPECT_EQ(preview(), expected);
  }

  void restart_engine() {
    engine.runtime->shutdown();
    engine = CoreEngine{};
    auto started = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {},
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = 0, .first_mock_port = 0});
    ASSERT_TRUE(started) << started.error().message;
    engine = std::move(*started);
    storage().db->set_busy_timeout(300ms);
    // The counter's collection as the fixture made it known (in memory only).
    ASSERT_TRUE(register_collection(*engine.collections, "col-api", "ws-default", "API",
                                    dir.path() / "collections" / "col-api", CollectionFormat::Yaml));
  }
};

TEST_F(HeldDatabaseChain, AChainInAHoldReadsTheAnswerThatWaitsAndAfterAStartTheOneKeptAside) {
  // Before the hold the counter answered 1: that is the row.
  ASSERT_TRUE(send_counter());
  ASSERT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-counter'"),
            R"({"n":1})");
  {
    testing::DatabaseHolder holder(storage().db_path);
    ASSERT_TRUE(holder.held());
    // In the hold it answers 2, and its rows wait.
    auto answered = send_counter();
    ASSERT_TRUE(answered) << answered.error().display();
    ASSERT_GT(storage().history_upkeep->waiting_writes->count(), 0u);
    expect_every_reader_reads(2);
    // always_run sends it again: 3, which the next readers read (two answers wait now).
    const Sent sent = send(chain("body", "$.n", "always_run"));
    ASSERT_TRUE(sent.result) << sent.result.error().display();
    expect_header(sent, "X-Value", "3");
    EXPECT_TRUE(sent.result->chained_values.at(0).ran_upstream);
    expect_every_reader_reads(3);

    // A stop and a start beside the same holder: the answer kept aside is the newest.
    restart_engine();
    ASSERT_TRUE(std::filesystem::exists(dir.path() / kKeptWritesFileName));
    EXPECT_EQ(query_int("SELECT count(*) FROM chain_responses WHERE CAST(body AS TEXT) = '{\"n\":3}'"), 0);
    expect_every_reader_reads(3);
  }
  // Once the holder lets go, the kept answer is written back, and it is the row.
  EXPECT_TRUE(testing::poll_until([&] { return !std::filesystem::exists(dir.path() / kKeptWritesFileName); }, 30s));
  EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'req-counter'"),
            R"({"n":3})");
  expect_every_reader_reads(3);
}

}  // namespace
}  // namespace corvanite
