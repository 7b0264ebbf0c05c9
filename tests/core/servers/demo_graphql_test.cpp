// The demo GraphQL API at /__debug/graphql: exact answers over HTTP checked with curl,
// its stream rules, and the WebSocket sessions against graphql-js, the graphql-ws and
// subscriptions-transport-ws clients and raw ws frames (tests/oracles).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/demo_servers/graphql/demo_data.h"
#include "core/demo_servers/graphql/demo_schema.h"
#include "core/demo_servers/graphql/graphql_operation.h"
#include "core/util/json_text.h"
#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::peak_resident_kib;
using testing::run_command;

// The demo GraphQL API is exercised over three routes: HTTP requests made with curl, direct calls
// to the data and stream helpers, and a Node script that opens WebSocket sessions and prints a
// line per check. post writes a JSON body to the scratch directory and hands it to fetch, which
// splits curl's output into an Answer; node_checks builds the shell command for one mode of the
// script. The server's address and the scratch directory are static and shared by the suite. Order
// matters for the to-do test, whose expected ids depend on what was added before.
constexpr std::string_view kGraphqlType = "application/graphql-response+json; charset=utf-8";

// The status stays 0 when curl's output carries no number, which matches none of the expected
// codes.
struct Answer {
  int status = 0;
  std::string content_type;
  std::string body;
};

class DemoGraphql : public testing::TestServerFixture {
 protected:
  // The base class is set up first and torn down last, so the server's lifetime encloses that of
  // the scratch directory. The process id in the name keeps runs in parallel processes apart.
  static void SetUpTestSuite() {
    TestServerFixture::SetUpTestSuite();
    scratch_ = fs::temp_directory_path() / ("corvanite-demo-graphql-" + std::to_string(getpid()));
    fs::create_directories(scratch_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(scratch_);
    TestServerFixture::TearDownTestSuite();
  }

  //! curl's answer: status, content type and body.
  static Answer fetch(const std::string& args) {
    // curl's -w text follows the body, so the output ends with a line such as "200
    // application/json". The doubled braces are for fmt, and the escaped \n reaches curl as two
    // characters, which it turns into a line break itself.
    const auto result = curl(fmt::format("-w '\\n%{{http_code}} %{{content_type}}' {}", args));
    EXPECT_EQ(result.exit_code, 0) << args;
    // Searching from the end finds the added line even if the body contains line breaks of its
    // own.
    const auto last_line = result.output.rfind('\n');
    const std::string tail = result.output.substr(last_line + 1);
    // The first blank separates the two parts; a content type can contain further blanks, as the
    // one before "charset" does.
    const auto space = tail.find(' ');
    return {std::atoi(tail.substr(0, space).c_str()), tail.substr(space + 1), result.output.substr(0, last_line)};
  }

  //! POSTs {"query", "variables"[, "operationName"]} written to a file.
  static Answer post(std::string_view query, const Json& variables = nullptr, const Json& operation_name = nullptr) {
    Json body = Json::object();
    body["query"] = query;
    // Without variables an explicit JSON null is sent, while operationName is left out entirely
    // when it is null.
    body["variables"] = variables;
    if (!operation_name.is_null()) body["operationName"] = operation_name;
    // Sending the body from a file spares the queries, which are full of quotes, from shell
    // quoting. Each call overwrites the same file, so calls must not overlap.
    const fs::path file = scratch_ / "body.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before curl reads it.
    std::ofstream(file) << dump_compact(body);
    return fetch(fmt::format("-X POST --data-binary @'{}' {}", file.string(), url("/__debug/graphql")));
  }

  // Returns a shell command and runs nothing. It changes into the oracles directory first, gives
  // the script five minutes, and passes the port of the suite's server, so that server must
  // already be running. extra is inserted unquoted as further arguments.
  static std::string node_checks(std::string_view mode, std::string_view extra = "") {
    const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
    return fmt::format("cd '{}' && timeout 300 node graphql_ws_checks.mjs {} {} {}", oracles.string(), address_.port,
                       mode, extra);
  }

  static inline fs::path scratch_;
};

// Bodies are compared as text, so the order of fields counts as much as their values. In the case
// with a, b and a again, the key keeps its first position but takes the last value: a is "Hello,
// y!" and comes before b.
TEST_F(DemoGraphql, QueriesAnswerExactly) {
  struct Case {
    std::string query;
    Json variables;
    std::string body;
  };
  // Filters ignore case and compare whole codes: "usd" and "usn" each find US, but "USD,USN" finds
  // nothing. countries is null under a continent reached through a country, yet listed when the
  // continent is queried directly. An @include whose variable is declared but not given keeps the
  // field.
  const std::vector<Case> cases = {
      {"{ hello(name: null) }", nullptr, R"({"data":{"hello":"Hello, World!"}})"},
      {"{ hello(name: \"Ada\") }", nullptr, R"({"data":{"hello":"Hello, Ada!"}})"},
      {"{ __typename }", nullptr, R"({"data":{"__typename":"Query"}})"},
      {"mutation { __typename }", nullptr, R"({"data":{"__typename":"Mutation"}})"},
      {"{ countries(filter: {currency: \"usn\"}) { code } }", nullptr, R"({"data":{"countries":[{"code":"US"}]}})"},
      {"{ countries(filter: {currency: \"usd\"}) { code } }", nullptr, R"({"data":{"countries":[{"code":"US"}]}})"},
      {"{ countries(filter: {continent: \"eu\"}) { name } }", nullptr,
       R"({"data":{"countries":[{"name":"Germany"},{"name":"France"},{"name":"United Kingdom"}]}})"},
      {"{ countries(filter: {currency: \"USD,USN\"}) { code } }", nullptr, R"({"data":{"countries":[]}})"},
      {"{ countries(filter: {continent: \"\"}) { code } }", nullptr, R"({"data":{"countries":[]}})"},
      {"{ countries(filter: {nameContains: \"KING\"}) { code phone } }", nullptr,
       R"({"data":{"countries":[{"code":"GB","phone":"44"}]}})"},
      {"{ country(code: \"np\") { name native emoji capital } }", nullptr,
       R"({"data":{"country":{"name":"Nepal","native":"नेपाल","emoji":"🇳🇵","capital":"Kathmandu"}}})"},
      {"{ country(code: \"EG\") { native title } }", nullptr,
       "{\"data\":{\"country\":{\"native\":\"مصر\u200E\",\"title\":\"Egypt\"}}}"},
      {"{ country(code: \"XX\") { name } }", nullptr, R"({"data":{"country":null}})"},
      {"{ country(code: 1) { name } }", nullptr, R"({"data":{"country":null}})"},
      {"{ country(code: \"CA\") { languages { code native } continent { name countries { code } } } }", nullptr,
       R"({"data":{"country":{"languages":[{"code":"en","native":"English"},{"code":"fr","native":"Français"}],"continent":{"name":"North America","countries":null}}}})"},
      {"{ continent(code: \"as\") { name countries { code } } }", nullptr,
       R"({"data":{"continent":{"name":"Asia","countries":[{"code":"NP"},{"code":"IN"},{"code":"JP"},{"code":"CN"}]}}})"},
      {"{ continents { code } }", nullptr,
       R"({"data":{"continents":[{"code":"AF"},{"code":"AS"},{"code":"EU"},{"code":"NA"},{"code":"OC"},{"code":"SA"}]}})"},
      {"{ search(text: \"CO\") { __typename ... on Country { name } ... on Todo { text } ... on SearchResult { k: __typename } } }",
       nullptr,
       R"({"data":{"search":[{"__typename":"Country","name":"Mexico","k":"Country"},{"__typename":"Todo","text":"Subscribe to countdown","k":"Todo"}]}})"},
      {"query($v: Boolean!) { hello @include(if: $v) serverTime @skip(if: true) b: hello(name: \"b\") }",
       Json{{"v", false}}, R"({"data":{"b":"Hello, b!"}})"},
      {"query($v: Boolean) { hello @include(if: $v) }", Json::object(), R"({"data":{"hello":"Hello, World!"}})"},
      {"{ a: hello(name: \"x\") b: hello a: hello(name: \"y\") }", nullptr,
       R"({"data":{"a":"Hello, y!","b":"Hello, World!"}})"},
      {"{ ...F } fragment F on Query { h: hello }", nullptr, R"({"data":{"h":"Hello, World!"}})"},
      // A fragment that spreads itself adds nothing the second time.
      {"{ ...A } fragment A on Query { ...A hello }", nullptr, R"({"data":{"hello":"Hello, World!"}})"},
      {"{ __type(name: \"Country\") { name kind fields(includeDeprecated: false) { name } } }", nullptr,
       R"({"data":{"__type":{"name":"Country","kind":"OBJECT","fields":[{"name":"code"},{"name":"name"},{"name":"native"},{"name":"capital"},{"name":"currency"},{"name":"emoji"},{"name":"phone"},{"name":"continent"},{"name":"languages"},{"name":"title"}]}}})"},
      {"{ __type(name: \"Nope\") { name } }", nullptr, R"({"data":{"__type":null}})"},
      {"{ __schema { queryType { name } subscriptionType { name } } }", nullptr,
       R"({"data":{"__schema":{"queryType":{"name":"Query"},"subscriptionType":{"name":"Subscription"}}}})"},
  };
  for (const auto& c : cases) {
    const Answer answer = post(c.query, c.variables);
    // Lookups that find nothing, such as country XX, are ordinary answers with null data and still
    // give 200.
    EXPECT_EQ(answer.status, 200) << c.query;
    EXPECT_EQ(answer.content_type, kGraphqlType) << c.query;
    EXPECT_EQ(answer.body, c.body) << c.query;
  }
}

TEST_F(DemoGraphql, RequestErrorsAnswer400) {
  struct Case {
    std::string query;
    Json variables;
    Json operation_name;
    std::string body;
  };
  // Two operations, so the server cannot choose by itself: no name and the unknown name C are both
  // errors, while B runs the second one.
  const std::string several = "query A { hello } query B { hello }";
  // The second case pairs a blank query with variables that are an array, and the answer still
  // complains about the query, so that check comes first.
  const std::vector<Case> cases = {
      {"", nullptr, nullptr, R"({"errors":[{"message":"Must provide a query string."}]})"},
      {"  \n ", Json::array({1}), nullptr, R"({"errors":[{"message":"Must provide a query string."}]})"},
      {several, nullptr, nullptr,
       R"({"errors":[{"message":"Must provide an operation name when the document contains several operations."}]})"},
      {several, nullptr, "C", R"({"errors":[{"message":"Unknown operation named \"C\"."}]})"},
      {"subscription { countdown }", nullptr, nullptr,
       R"({"errors":[{"message":"Subscriptions run over WebSocket: ws://localhost:45123/__debug/graphql (graphql-transport-ws)."}]})"},
  };
  for (const auto& c : cases) {
    const Answer answer = post(c.query, c.variables, c.operation_name);
    EXPECT_EQ(answer.status, 400) << c.query;
    EXPECT_EQ(answer.content_type, kGraphqlType) << c.query;
    EXPECT_EQ(answer.body, c.body) << c.query;
  }
  // A validation error carries its location; the name that matches runs its operation.
  const Answer unknown = post("{ nope }");
  EXPECT_EQ(unknown.status, 400);
  const Json errors = Json::parse(unknown.body)["errors"];
  ASSERT_EQ(errors.size(), 1u) << unknown.body;
  EXPECT_EQ(dump_compact(errors[0]["locations"]), R"([{"line":1,"column":3}])");
  EXPECT_EQ(post(several, nullptr, "B").body, R"({"data":{"hello":"Hello, World!"}})");
  // With a single operation in the document the name is not needed to choose one, so the unmatched
  // "Z" does not stop it.
  EXPECT_EQ(post("query A { hello }", nullptr, "Z").body, R"({"data":{"hello":"Hello, World!"}})");
}

TEST_F(DemoGraphql, GetRunsTheQueryParameter) {
  // Decodes to { hello(name: $n) } with the variables {"n":"Q"}. Supplying a value does not
  // replace the declaration, which the next request adds as query($n:String).
  const Answer answer = fetch("'" + url("/__debug/graphql?query=%7B%20hello(name%3A%20%24n)%20%7D&variables=%7B%22n%22%3A%22Q%22%7D") + "'");
  EXPECT_EQ(answer.status, 400);  // $n is not declared
  const Answer plain = fetch("'" + url("/__debug/graphql?query=query(%24n%3AString)%7Bhello(name%3A%24n)%7D&variables=%7B%22n%22%3A%22Q%22%7D") + "'");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.content_type, kGraphqlType);
  EXPECT_EQ(plain.body, R"({"data":{"hello":"Hello, Q!"}})");
  // A parameter that is present but empty gets the same answer as an empty query in a POST.
  const Answer blank = fetch("'" + url("/__debug/graphql?query=") + "'");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, R"({"errors":[{"message":"Must provide a query string."}]})");
  // jq reads the answer as the exact document.
  const auto jq = curl("'" + url("/__debug/graphql?query=%7Bcountries%7Bcode%7D%7D") + "' | jq -c '.data.countries | length'");
  // One element per country in the table; the line break is jq's own.
  EXPECT_EQ(jq.output, "14\n");
}

// The steps share one list on the server and build on each other, so they cannot be reordered. The
// first accepted to-do must get id 3, so this test needs a list that holds just its two initial
// entries when it starts.
TEST_F(DemoGraphql, TodoListChangesInOrder) {
  struct Step {
    std::string query;
    std::string body;
  };
  // The blank text is refused and uses up no id, since the next to-do is 3, and " x " is stored
  // trimmed. Item 1 starts done, goes to false with id 1 and back to true with id "1", so a number
  // and a string name the same item. An unknown id gives null without an error.
  const std::vector<Step> steps = {
      {"mutation { addTodo(input: {text: \"   \"}) { id } }",
       R"({"data":{"addTodo":null},"errors":[{"message":"Todo text cannot be empty","path":["addTodo"]}]})"},
      {"mutation { addTodo(input: {text: \" x \"}) { id text done } }",
       R"({"data":{"addTodo":{"id":"3","text":"x","done":false}}})"},
      {"mutation { t: addTodo(input: {text: \"y\", done: true}) { id done } }",
       R"({"data":{"t":{"id":"4","done":true}}})"},
      {"{ todos(done: true) { id } }", R"({"data":{"todos":[{"id":"1"},{"id":"4"}]}})"},
      {"mutation { toggleTodo(id: 1) { id done } }", R"({"data":{"toggleTodo":{"id":"1","done":false}}})"},
      {"{ todos(done: true) { id } }", R"({"data":{"todos":[{"id":"4"}]}})"},
      {"mutation { toggleTodo(id: \"1\") { done } }", R"({"data":{"toggleTodo":{"done":true}}})"},
      {"mutation { toggleTodo(id: \"99\") { done } }", R"({"data":{"toggleTodo":null}})"},
      {"{ todos { id text } }",
       R"({"data":{"todos":[{"id":"1","text":"Try the GraphQL client"},{"id":"2","text":"Subscribe to countdown"},{"id":"3","text":"x"},{"id":"4","text":"y"}]}})"},
  };
  for (const auto& step : steps) {
    const Answer answer = post(step.query);
    // An error raised while a field runs, such as the empty text, is reported beside the data
    // under status 200, unlike the request errors that give 400.
    EXPECT_EQ(answer.status, 200) << step.query;
    EXPECT_EQ(answer.body, step.body) << step.query;
  }
  // Reads the list as the steps left it: index 0 is an initial entry with a fixed time, index 2
  // the one added as "x".
  const Json created = Json::parse(post("{ todos { createdAt } }").body)["data"]["todos"];
  EXPECT_EQ(created[0]["createdAt"], "2026-11-15T09:00:00Z");
  // The time of a new entry varies, so only its length is checked: 20 characters fit a UTC time to
  // the second with a closing Z, leaving no room for fractions.
  EXPECT_EQ(created[2]["createdAt"].get<std::string>().size(), 20u);
  // Empty search text matches all 14 countries and every to-do.
  EXPECT_EQ(Json::parse(post("{ search(text: \"\") { __typename } }").body)["data"]["search"].size(), 18u);
}

TEST(DemoGraphqlData, TablesHoldTheirFixedTexts) {
  EXPECT_EQ(demo_countries().size(), 14u);
  // One regional indicator symbol per letter, counted from A at U+1F1E6: U is 20 further on,
  // U+1F1FA, and S is 18 further on, U+1F1F8.
  EXPECT_EQ(demo_flag_emoji("US"), "\U0001F1FA\U0001F1F8");
  for (const auto& country : demo_countries()) {
    // title must repeat name for each country, so a change to one has to reach the other.
    EXPECT_EQ(demo_country_json(country)["title"], demo_country_json(country)["name"]);
  }
  // Relies on Egypt being the last row, so a country appended after it breaks this check. The
  // native name ends in an invisible left-to-right mark, which is easily lost when the table is
  // edited.
  const auto egypt = demo_countries().back();
  EXPECT_TRUE(egypt.native.ends_with("\u200E"));
  // A code outside the table is not refused: it serves as its own name, and the country list,
  // requested by the second argument, is empty.
  EXPECT_EQ(demo_continent_json("ZZ", true).dump(), R"({"__typename":"Continent","code":"ZZ","name":"ZZ","countries":[]})");
  EXPECT_EQ(demo_graphql_schema().query_type, "Query");
}

TEST(DemoGraphqlStreams, ClampsAndPrices) {
  struct IntervalCase {
    std::string field;
    Json arguments;
    std::uint64_t expected;
  };
  // Whole numbers are held between 10 and 60000: 0 becomes 10 and 120000 becomes 60000. A negative
  // number, a fraction or a string counts as not given and yields the field's default, 500 for
  // countdown and 1000 for ticker.
  const std::vector<IntervalCase> intervals = {
      {"countdown", Json::object(), 500},      {"ticker", Json::object(), 1000},
      {"countdown", Json{{"intervalMs", 0}}, 10},   {"ticker", Json{{"intervalMs", -5}}, 1000},
      {"ticker", Json{{"intervalMs", 120000}}, 60000}, {"countdown", Json{{"intervalMs", 2.5}}, 500},
      {"countdown", Json{{"intervalMs", "9"}}, 500},
  };
  for (const auto& c : intervals) {
    EXPECT_EQ(demo_stream_interval_ms(c.field, c.arguments), c.expected) << c.arguments.dump();
  }
  struct StartCase {
    Json arguments;
    std::int64_t expected;
  };
  // Here a negative number is clamped, so -4 gives 0, whereas a negative interval falls back to
  // the default. The upper end is 10000. A fraction, a string, or an integer too large for a
  // signed 64-bit value gives the default 5.
  const std::vector<StartCase> starts = {
      {Json::object(), 5},          {Json{{"from", 3}}, 3},          {Json{{"from", -4}}, 0},
      {Json{{"from", 50000}}, 10000}, {Json{{"from", 1.5}}, 5},       {Json{{"from", "7"}}, 5},
      {Json::parse(R"({"from":18446744073709551615})"), 5},
  };
  for (const auto& c : starts) EXPECT_EQ(demo_countdown_start(c.arguments), c.expected) << c.arguments.dump();
  // These four prices fit 100 plus 3.7 per tick, with the added part wrapping at 50: tick 10 adds
  // 37.0, and tick 14 adds 51.8, which wraps to 1.8. Dumping through Json shows the digits a
  // client would see, so a rounding remainder such as 107.40000000000001 would fail.
  EXPECT_EQ(Json(demo_ticker_price(1)).dump(), "103.7");
  EXPECT_EQ(Json(demo_ticker_price(2)).dump(), "107.4");
  EXPECT_EQ(Json(demo_ticker_price(10)).dump(), "137.0");
  EXPECT_EQ(Json(demo_ticker_price(14)).dump(), "101.8");
}

TEST_F(DemoGraphql, IntrospectionRoundTripsThroughGraphqlJs) {
  const fs::path sdl = scratch_ / "demo.graphql";
  // The file is closed at the end of this statement, before the script opens it by the path passed
  // as its extra argument.
  std::ofstream(sdl) << kDemoGraphqlSdl;
  const auto result = run_command(node_checks("introspection", sdl.string()));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The three lines are compared as they stand, order included, so a check that is skipped fails
  // the test even if the script exits with 0.
  EXPECT_EQ(result.output, "ok introspection has the SDL's types\nok every type prints as in the SDL\n"
                           "ok root types as in the SDL\n");
}

TEST_F(DemoGraphql, RealClientsOfBothProtocols) {
  const auto result = run_command(node_checks("clients"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Reports are compared in sorted form, so the order in which the sessions finish does not
  // matter. The raw output is printed on a mismatch, since it holds the script's own account of
  // the failure.
  EXPECT_EQ(testing::sorted_report_lines(result.output),
            testing::passed_checks({"graphql-ws countdown", "graphql-ws ticker", "graphql-ws query",
                                    "graphql-ws error payload", "two sessions add distinct to-dos",
                                    "subscriptions-transport-ws countdown", "subscriptions-transport-ws error"}))
      << result.output;
}

// Init payloads are tried as objects, as a bare string and not at all. A client that offers both
// subprotocols gets graphql-transport-ws even though it names graphql-ws first, and one that
// offers none gets it too; graphql-ws is spoken only when offered alone.
TEST_F(DemoGraphql, RawFramesFollowTheProtocol) {
  const auto result = run_command(node_checks("raw"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Every check reports; a check that never ran would be missing here.
  EXPECT_EQ(testing::sorted_report_lines(result.output),
            testing::passed_checks({R"(init payload {"token":"denied"})", R"(init payload {"token":"other"})",
                                    R"(init payload {"token":7})", R"(init payload "denied")", "init payload undefined",
                                    "offer graphql-ws,graphql-transport-ws speaks graphql-transport-ws",
                                    "offer graphql-ws speaks graphql-ws", "offer nothing speaks graphql-transport-ws",
                                    "ping, errors and ids", "a reused id keeps the newer operation",
                                    "complete stops a ticker", "connection_terminate drops without a close frame",
                                    "nothing follows complete"})) << result.output;
}

// No "connection_init" within the init wait closes with 4408, and graphql-ws sessions get
// "ka" every keep-alive period: here on a server that waits 500 ms for both.
TEST_F(DemoGraphql, SilenceIsClosedAtTheInitWaitAndKeepAlivesFollowTheirPeriod) {
  // A copy, so shortening the two waits leaves the application's constants as they are and affects
  // only the server started here.
  ServerLimits limits = kDebugServerLimits;
  limits.protocol.graphql_init = std::chrono::milliseconds(500);
  limits.protocol.graphql_keep_alive = std::chrono::milliseconds(500);
  DebugServerAddress address;
  // Fills in address, whose port is read below. The returned slot stays in scope until the test
  // ends, past the script's run.
  auto slot = start_server_with(limits, address);
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  // Built by hand because node_checks would pass the port of the suite's shared server. The two
  // 500s tell the script which init wait and keep-alive period to expect, so they must change
  // together with the limits set above.
  const auto result = run_command(fmt::format("cd '{}' && timeout 120 node graphql_ws_checks.mjs {} deadlines 500 500",
                                              oracles.string(), address.port));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(testing::sorted_report_lines(result.output),
            testing::passed_checks({"silence gives 4408 at the init wait", "graphql-ws keep-alive"}))
      << result.output;
}

// The application's server waits 10 s for "connection_init" and keeps graphql-ws sessions
// alive every 15 s.
TEST(DemoGraphqlDeadlines, ApplicationWaitsTenSecondsForInitAndKeepsAliveEveryFifteen) {
  // The test before this one replaces both limits with its own values, so a change to these
  // constants would show up here and not there.
  EXPECT_EQ(kDebugServerLimits.protocol.graphql_init, std::chrono::seconds(10));
  EXPECT_EQ(kDebugServerLimits.protocol.graphql_keep_alive, std::chrono::seconds(15));
}

// A thousand 10 ms tickers for a client that reads nothing: without the bounds the
// session would queue without end; with them it ends at 16 MiB queued.
TEST_F(DemoGraphql, ClientThatNeverReadsMeetsTheBound) {
  // A peak does not fall again, so it is read before the run and only growth beyond earlier tests
  // is counted. The difference is measured in KiB, and the bound of 64 * 1024 is 64 MiB, which
  // leaves room above the 16 MiB queue.
  const std::uint64_t before = peak_resident_kib();
  const auto result = run_command(node_checks("bound"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // One mode of the script makes both checks in this order: the unread queue reaching its limit,
  // and a session ended for starting one operation more than allowed.
  EXPECT_EQ(result.output,
            "ok a client that never reads meets the bound\nok one operation too many ends the session\n");
// The sanitizers' shadow memory and quarantine of freed blocks grow with what passes
// through, so the peak says something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(peak_resident_kib() - before, 64u * 1024) << "peak grew from " << before << " KiB";
#endif
}

}  // namespace
}  // namespace corvanite
