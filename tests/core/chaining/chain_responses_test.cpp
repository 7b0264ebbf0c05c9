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

}  // namespace
}  // namespace corvanite
