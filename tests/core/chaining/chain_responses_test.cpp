// The latest-response rows that chained values read, on a real database.

#include <gtest/gtest.h>

#include "core/chaining/chain_responses.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using ChainResponses = testing::EngineFixture;

TEST_F(ChainResponses, RowKeepsAtMost16MiB) {
  struct Case {
    std::size_t size;
    long long stored;
    long long dropped;
  };
  HttpExecutionResult result;
  result.request_id = "r1";
  result.status_code = 201;
  result.headers = {{"h", "Content-Type", "text/plain", "", true}};
  result.cookies_set = {CookieEntry{"sid", "abc", "", "/", std::nullopt, false, false}};
  for (const Case& c : {Case{kMaxChainBodyBytes + 1, 0, 1}, Case{kMaxChainBodyBytes, (long long)kMaxChainBodyBytes, 0},
                        Case{0, 0, 0}, Case{3, 3, 0}}) {
    const StoredResponse stored{result.headers, result.cookies_set,
                                std::make_shared<const std::string>(std::string(c.size, 'x')), std::nullopt};
    record_chain_response(storage(), result, stored);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM chain_responses"), 1);
    EXPECT_EQ(query_int("SELECT length(body) FROM chain_responses"), c.stored) << c.size;
    EXPECT_EQ(query_int("SELECT body_dropped FROM chain_responses"), c.dropped) << c.size;
  }
  EXPECT_EQ(query_text("SELECT cookies_json FROM chain_responses"), R"([["sid","abc"]])");
  EXPECT_EQ(query_text("SELECT headers_json FROM chain_responses"),
            R"([{"id":"h","key":"Content-Type","value":"text/plain","description":"","enabled":true}])");
  EXPECT_EQ(query_int("SELECT status_code FROM chain_responses"), 201);
}

// A row that waited for the database may be written after a later send's: the later
// response stays the latest, whatever order the writes come in.
TEST_F(ChainResponses, AnEarlierResponseWrittenLaterNeverReplacesALaterOne) {
  struct Write {
    const char* recorded_at;
    std::uint16_t status;
  };
  struct Case {
    const char* label;
    std::vector<Write> writes;
    std::uint16_t latest;
  };
  const std::vector<Case> cases = {
      {"in order", {{"2026-12-31T10:00:00.100+00:00", 200}, {"2026-12-31T10:00:00.200+00:00", 201}}, 201},
      {"out of order", {{"2026-12-31T10:00:00.200+00:00", 201}, {"2026-12-31T10:00:00.100+00:00", 200}}, 201},
      {"a second apart, fractions of other widths",
       {{"2026-12-31T10:00:01+00:00", 202}, {"2026-12-31T10:00:00.999999+00:00", 200}},
       202},
      {"the same time: the write that comes last", {{"2026-12-31T10:00:00+00:00", 200}, {"2026-12-31T10:00:00+00:00", 203}}, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec_sql("DELETE FROM chain_responses");
    for (const Write& write : c.writes) {
      const StoredResponse stored{{}, {}, std::make_shared<const std::string>(std::to_string(write.status)), std::nullopt};
      ASSERT_TRUE(record_chain_response(storage(), "r-order", write.status, stored, write.recorded_at).has_value());
    }
    EXPECT_EQ(query_int("SELECT status_code FROM chain_responses WHERE request_id = 'r-order'"), c.latest);
    EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'r-order'"),
              std::to_string(c.latest));
  }
}

}  // namespace
}  // namespace corvanite
