// The latest-response rows that chained values read, on a real database.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "core/chaining/chain_responses.h"
#include "core/chaining/recorded_responses.h"
#include "core/util/time_format.h"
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
    record_chain_response(storage(), "col-t", result.request_id, result.status_code, stored, now_rfc3339_utc());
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
      ASSERT_TRUE(record_chain_response(storage(), "col-t", "r-order", write.status, stored, write.recorded_at).has_value());
    }
    EXPECT_EQ(query_int("SELECT status_code FROM chain_responses WHERE request_id = 'r-order'"), c.latest);
    EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'r-order'"),
              std::to_string(c.latest));
  }
}

// A stored time that does not read, or lies ahead of the clock (the clock set back, a row
// from another machine), is older than every other: the next response replaces it. A
// response whose own time is so is older too, and never replaces a row of a readable time.
TEST(LatestResponseOrder, UnreadableAndFutureTimesCountAsOlderThanEveryOther) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::string past = rfc3339_utc(now - seconds(60));
  const std::string earlier = rfc3339_utc(now - seconds(120));
  const std::string tomorrow = rfc3339_utc(now + hours(24));
  struct Case {
    std::string stored_at;
    std::string incoming_at;
    bool replaces;
  };
  const std::vector<Case> cases = {
      {earlier, past, true},
      {past, earlier, false},
      {past, past, true},
      {"yesterday", past, true},
      {"", past, true},
      {tomorrow, past, true},
      {"2026-13-40T99:00:00+00:00", past, true},
      {past, "yesterday", false},
      {past, tomorrow, false},
      {"yesterday", "", true},
      {tomorrow, "yesterday", true},
      // Times of any offset compare as instants, not as texts.
      {"2026-12-31T12:00:00+02:00", "2026-12-31T11:00:00+00:00", true},
      {"2026-12-31T11:00:00+00:00", "2026-12-31T12:00:00+02:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaces_latest_response(c.stored_at, c.incoming_at, now), c.replaces)
        << "stored " << c.stored_at << ", incoming " << c.incoming_at;
  }
}

// On the table itself: a row whose stored time is unreadable, empty or tomorrow's is
// replaced by the next response, and that one is replaced in turn by later ones as usual.
TEST_F(ChainResponses, ARowOfAnUnreadableEmptyOrFutureTimeIsReplacedByTheNextResponse) {
  const std::string tomorrow = rfc3339_utc(std::chrono::system_clock::now() + std::chrono::hours(24));
  for (const std::string& stored_at : {std::string("yesterday"), std::string(), tomorrow}) {
    SCOPED_TRACE(stored_at);
    exec_sql("DELETE FROM chain_responses");
    const StoredResponse old{{}, {}, std::make_shared<const std::string>("old"), std::nullopt};
    ASSERT_TRUE(record_chain_response(storage(), "col-t", "r-odd", 200, old, now_rfc3339_utc()));
    exec_sql(fmt::format("UPDATE chain_responses SET recorded_at = '{}'", stored_at));
    for (const char* body : {"next", "after"}) {
      const std::string at = now_rfc3339_utc();
      const StoredResponse next{{}, {}, std::make_shared<const std::string>(body), std::nullopt};
      ASSERT_TRUE(record_chain_response(storage(), "col-t", "r-odd", 201, next, at));
      EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM chain_responses WHERE request_id = 'r-odd'"), body);
      EXPECT_EQ(query_text("SELECT recorded_at FROM chain_responses WHERE request_id = 'r-odd'"), at);
    }
  }
}

// A response read from what a send recorded, before its row is written (an upstream
// request just answered while another program holds the database), is the response its
// row reads back as once written: the same columns, decoded the same way.
TEST_F(ChainResponses, AResponseReadBeforeItsRowIsWrittenIsTheOneTheRowReadsBack) {
  struct Case {
    const char* label;
    StoredResponse stored;
  };
  const std::string invalid_utf8 = "caf\xc3(\xff";
  const std::vector<Case> cases = {
      {"empty", {{}, {}, std::make_shared<const std::string>(), std::nullopt}},
      {"headers, cookies and a JSON body",
       {{{"h1", "Content-Type", "application/json", "", true}, {"h2", "X-Id", "7", "note", false}},
        {CookieEntry{"sid", "s1", "api.test", "/", std::string("Wed, 21 Oct 2026 07:28:00 GMT"), true, true},
         CookieEntry{"sid", "s2", "", "/", std::nullopt, false, false}},
        std::make_shared<const std::string>(R"({"n":2,"token":"abc"})"),
        std::nullopt}},
      {"texts that are not UTF-8",
       {{{"h1", "X-Raw" + invalid_utf8, "v" + invalid_utf8, "", true}},
        {CookieEntry{"c" + invalid_utf8, "v" + invalid_utf8, "", "/", std::nullopt, false, false}},
        std::make_shared<const std::string>(invalid_utf8 + std::string(1, '\0') + "binary"),
        std::nullopt}},
      {"a body at the bound", {{}, {}, std::make_shared<const std::string>(kMaxChainBodyBytes, 'x'), std::nullopt}},
      {"a body past the bound",
       {{}, {}, std::make_shared<const std::string>(kMaxChainBodyBytes + 1, 'x'), std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string at = now_rfc3339_utc();
    ASSERT_TRUE(record_chain_response(storage(), "col-t", "r-same", 203, c.stored, at));
    auto loaded = load_chain_response(storage(), "col-t", "r-same", true);
    ASSERT_TRUE(loaded && *loaded);
    auto read_before = recorded_response_of("r-same", 203, c.stored, at);
    ASSERT_TRUE(read_before) << read_before.error().display();
    const RecordedResponse& row = **loaded;
    EXPECT_EQ(read_before->request_id, row.request_id);
    EXPECT_EQ(read_before->recorded_at, row.recorded_at);
    EXPECT_EQ(read_before->status_code, row.status_code);
    EXPECT_EQ(read_before->headers, row.headers);
    EXPECT_EQ(read_before->cookies, row.cookies);
    EXPECT_EQ(read_before->body, row.body);
    EXPECT_EQ(read_before->body_dropped, row.body_dropped);
  }
}

}  // namespace
}  // namespace corvanite
