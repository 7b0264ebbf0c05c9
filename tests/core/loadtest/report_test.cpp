// Load-test reports and their measurement records written alike everywhere (compact for
// events, replies and storage, pretty for the export) and read back to the same values, or
// refused saying what and where.

#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/loadtest/report_json.h"
#include "core/reader/json_parser.h"
#include "core/util/time_format.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using Json = nlohmann::ordered_json;
using reader::ReadMode;

// Relies on the parse type being ordered_json, which keeps members in the order of the text; plain
// nlohmann::json would sort them by name and hide a wrong order. Only the outermost keys are
// returned, and text that is not JSON makes parse throw, which fails the calling test.
std::vector<std::string> keys_of(const std::string& json) {
  std::vector<std::string> out;
  const Json parsed = Json::parse(json);
  for (const auto& item : parsed.items()) out.push_back(item.key());
  return out;
}

//! A report with every record and list filled, texts that need escaping among them.
LoadTestReport fixture_report() {
  // The numbers belong together: 990 ok, 7 failed and 3 errors make 1000 requests, and the p95 of
  // 21.0 comes back in the totals, the per-request row, the threshold result and the summary. The
  // tests below compare against these literals, so a change here has to be carried through to
  // them.
  LoadTestReport r;
  r.run_id = "0b0e3f57-5d4c-4d1e-9a51-3f0c2a9c8e11";
  r.name = "Checkout \"peak\"";
  r.status = LoadTestStatus::Cancelled;
  r.target_label = "POST Create order";
  r.profile_label = "Ramp 0\u219250 in 30 s";
  r.protocol = "HTTP/1.1 + HTTP/2";
  // Start and finish lie 30.5 s apart, matching the 30500.0 ms in the totals and the t_ms of the
  // last timeline point.
  r.started_at = "2026-12-28T06:00:00+00:00";
  r.finished_at = "2026-12-28T06:00:30.500+00:00";
  r.config.name = "Checkout";
  RequestTabState tab = new_request_tab("t1", "Create order");
  tab.method = HttpMethod::Post;
  tab.url = "http://127.0.0.1:8080/orders";
  r.config.target = LoadRequestTarget{tab};
  r.config.profile = LoadProfile{LoadProfileKind::Ramp, 0, 0, 0, 0, {{30000, 50}}, 0};
  r.config.thresholds.p95_ms = 250.0;
  // Filled by position: elapsed time, requests, ok, failed, errors, error rate, rate, bytes in and
  // out, connections. The rate is 1000 / 30.5 s = 32.79 and the error rate (7 + 3) / 1000 = 1.0 %.
  // Reordering the struct's members would silently shift these values.
  r.totals = LoadTotals{30500.0, 1000, 990, 7, 3, 1.0, 32.79, 123456, 65432, 12,
                        LoadLatency{0.5, 12.25, 3.5, 11.0, 14.0, 18.5, 21.0, 40.0, 95.5, 120.0},
                        {{"200", 990}, {"500", 7}},
                        {{"Timeout", 3}}};
  // The last two values before the byte rates are the maximum and then the mean, so 20.0 is the
  // slowest request and 11.5 the average. The per-request row further down has them the other way
  // round, with the mean first and the maximum last.
  r.timeline = {LoadTestPoint{250, 5, 5, 40.0, 0.0, 10.0, 12.0, 13.0, 15.0, 20.0, 11.5, 4096.0, 2048.0},
                LoadTestPoint{30500, 0, 0, 36.0, 4.0, 11.0, 13.0, 14.0, 16.0, 22.0, 12.0, 5000.0, 2500.5}};
  r.distribution = {{0.0, 0.5}, {97.5, 30.0}, {100.0, 120.0}};
  r.histogram = {{0.5, 3.5, 10}, {3.5, 6.5, 990}};
  r.per_request = {LoadTargetStats{"Create order", "POST", "http://127.0.0.1:8080/orders", 1000, 7, 3, 12.25, 11.0,
                                   21.0, 40.0, 120.0}};
  // One sample has no error and a body with a quote, line break, tab and non-ASCII letter; the
  // other has an error text and an empty body. Together they take both branches of the optional
  // error through a round trip.
  r.samples = {LoadSample{12, "POST Create order", 200, true, std::nullopt, 11.5, "{\"id\":1}\n\tdone \u00e9"},
               LoadSample{900, "POST Create order", 0, false, "Timeout after 30000 ms", 30000.0, ""}};
  r.thresholds = {LoadThresholdResult{"p95 latency", 250.0, 21.0, true}};
  r.passed = true;
  r.warnings = {"The target uses HTTP/2; requests are multiplexed.", "Second warning \u0001"};
  return r;
}

//! Reads the text as a T in the stored mode: "(read)" or the bare message.
template <class T>
std::string stored_outcome(std::string_view text) {
  auto value = reader::parse_for_mode(text, ReadMode::Stored);
  if (!value) return value.error().message;
  auto read = reader::Codec<T>::read(*value, ReadMode::Stored);
  return read ? std::string("(read)") : read.error().message;
}

template <class T>
T stored_value(std::string_view text) {
  auto value = reader::parse_for_mode(text, ReadMode::Stored);
  // The part after << is evaluated only when the check fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(value) << value.error().message;
  auto read = reader::Codec<T>::read(*value, ReadMode::Stored);
  EXPECT_TRUE(read) << read.error().message;
  return read ? *read : T{};
}

TEST(LoadMeasurementRecords, WrittenFormsInKeyOrder) {
  struct Case {
    std::string label;
    std::string text;
    std::string expected;
  };
  // Holds a control character, a non-ASCII letter, a tab, a line break, a quote and a backslash.
  // The expected text escapes all of them but the letter, which stays as raw UTF-8.
  LoadSample sample{5, "GET Ping", 0, false, std::nullopt, 1500.0, "a\u0001b\u00e9\t\n\"c\\"};
  // Exact texts, so number forms count too: a whole double keeps its ".0" (1500.0) while an
  // integer has none (5). 4294967295 and 18446744073709551615 are the largest 32-bit and 64-bit
  // unsigned values and must come out digit for digit; passing the second through a double would
  // round it.
  const std::vector<Case> cases{
      {"zero totals", load_record_json(LoadTotals{}),
       R"({"elapsed_ms":0.0,"requests":0,"ok":0,"failed":0,"errors":0,"error_rate_pct":0.0,"rps":0.0,)"
       R"("bytes_in":0,"bytes_out":0,"connections_opened":0,"latency":{"min_ms":0.0,"mean_ms":0.0,"stdev_ms":0.0,)"
       R"("p50_ms":0.0,"p75_ms":0.0,"p90_ms":0.0,"p95_ms":0.0,"p99_ms":0.0,"p999_ms":0.0,"max_ms":0.0},)"
       R"("statuses":[],"errors_by_kind":[]})"},
      {"a sample without an error; escapes", load_record_json(sample),
       "{\"t_ms\":5,\"request\":\"GET Ping\",\"status_code\":0,\"ok\":false,\"error\":null,\"duration_ms\":1500.0,"
       "\"body\":\"a\\u0001b\u00e9\\t\\n\\\"c\\\\\"}"},
      {"a point: max before mean",
       load_record_json(LoadTestPoint{4294967295u, 1, 2, 3.5, 0.25, 1, 2, 3, 4, 5, 6, 7, 8.5}),
       R"({"t_ms":4294967295,"active_vus":1,"target_vus":2,"rps":3.5,"error_rps":0.25,"p50_ms":1.0,"p90_ms":2.0,)"
       R"("p95_ms":3.0,"p99_ms":4.0,"max_ms":5.0,"mean_ms":6.0,"bytes_in_per_s":7.0,"bytes_out_per_s":8.5})"},
      {"per-request row", load_record_json(LoadTargetStats{"n", "GET", "u", 3, 2, 1, 0.5, 1, 2, 3, 4}),
       R"({"name":"n","method":"GET","url":"u","requests":3,"failed":2,"errors":1,"mean_ms":0.5,"p50_ms":1.0,)"
       R"("p95_ms":2.0,"p99_ms":3.0,"max_ms":4.0})"},
      {"distribution and histogram", load_record_json(std::vector<LoadDistributionPoint>{{99.9, 12.0}}) +
                                         load_record_json(std::vector<LoadHistogramBucket>{{0.5, 1.0, 18446744073709551615ull}}),
       R"([{"percentile":99.9,"ms":12.0}][{"from_ms":0.5,"to_ms":1.0,"count":18446744073709551615}])"},
      {"threshold result", load_record_json(LoadThresholdResult{"p95", 250, 251.5, false}),
       R"({"name":"p95","limit":250.0,"actual":251.5,"passed":false})"},
  };
  // The label is streamed so that a failure names its row, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.label;
}

TEST(LoadMeasurementRecords, ReadingRulesOfTheStoredForm) {
  // A valid record to start from; the two lambdas change or drop single members, so each row's
  // outcome comes from that one change.
  const std::string totals = load_record_json(LoadTotals{});
  // The value is JSON source, so a text needs its own quotes. The reader sees what dump() writes,
  // not this source: "1e3" is parsed as a double and dumped as 1000.0, which is the number the
  // expected message shows.
  auto totals_with = [&](const std::string& key, const std::string& value) {
    Json j = Json::parse(totals);
    j[key] = Json::parse(value);
    return j.dump();
  };
  // Takes several keys so that a row can show which of two missing fields is reported.
  auto totals_without = [&](std::initializer_list<const char*> keys) {
    Json j = Json::parse(totals);
    for (const char* k : keys) j.erase(k);
    return j.dump();
  };
  // Leaves out "error" on purpose and gives duration_ms as an integer; both must be accepted.
  const std::string sample = R"({"t_ms":1,"request":"GET a","status_code":200,"ok":true,"duration_ms":2,"body":""})";
  struct Case {
    std::string label;
    std::string outcome;
    std::string expected;
  };
  // An integer is taken where a double is expected, but a double is refused for an integer even
  // when it is whole. The range rows sit one above the limit: 4294967296 for 32 bits, 65536 for
  // 16. With both latency and rps gone the message names rps, which comes first in the written
  // order. Unknown keys are skipped, a repeated known key is refused, and a record may also come
  // as an array of its fields in order.
  const std::vector<Case> cases{
      {"elapsed as an integer", stored_outcome<LoadTotals>(totals_with("elapsed_ms", "1500")), "(read)"},
      {"requests with a fraction", stored_outcome<LoadTotals>(totals_with("requests", "1.5")),
       "invalid type: floating point `1.5`, expected u64"},
      {"negative requests", stored_outcome<LoadTotals>(totals_with("requests", "-1")),
       "invalid value: integer `-1`, expected u64"},
      {"requests with an exponent", stored_outcome<LoadTotals>(totals_with("requests", "1e3")),
       "invalid type: floating point `1000.0`, expected u64"},
      {"null in a float", stored_outcome<LoadTotals>(totals_with("rps", "null")), "invalid type: null, expected f64"},
      {"text in a float", stored_outcome<LoadTotals>(totals_with("rps", "\"1\"")),
       "invalid type: string \"1\", expected f64"},
      {"without rps and latency", stored_outcome<LoadTotals>(totals_without({"latency", "rps"})),
       "missing field `rps`"},
      {"a latency field missing", stored_outcome<LoadLatency>(R"({"min_ms":0})"), "missing field `mean_ms`"},
      {"statuses null", stored_outcome<LoadTotals>(totals_with("statuses", "null")),
       "invalid type: null, expected a sequence"},
      {"a count without its label", stored_outcome<LoadTotals>(totals_with("statuses", R"([{"count":1}])")),
       "missing field `label`"},
      {"extra keys of any shape",
       stored_outcome<LoadTotals>(totals_with("extra", R"({"deep":[1,{"x":null}],"more":"y"})")), "(read)"},
      {"t_ms beyond 32 bits", stored_outcome<LoadTestPoint>(R"({"t_ms":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"status beyond 16 bits",
       stored_outcome<LoadSample>(R"({"t_ms":1,"request":"r","status_code":65536,"ok":true,"duration_ms":1,"body":""})"),
       "invalid value: integer `65536`, expected u16"},
      {"a sample without error", stored_outcome<LoadSample>(sample), "(read)"},
      {"an error that is no text",
       stored_outcome<LoadSample>(R"({"t_ms":1,"request":"r","status_code":0,"ok":false,"error":5,"duration_ms":1,"body":""})"),
       "invalid type: integer `5`, expected a string"},
      {"ok as a number",
       stored_outcome<LoadSample>(R"({"t_ms":1,"request":"r","status_code":0,"ok":0,"duration_ms":1,"body":""})"),
       "invalid type: integer `0`, expected a boolean"},
      {"a key twice", stored_outcome<LoadCount>(R"({"label":"200","count":1,"count":2})"), "duplicate field `count`"},
      {"a count as an array", stored_outcome<LoadCount>(R"(["200",5])"), "(read)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome, c.expected) << c.label;

  // The table shows just that these texts are read; from here on the values are checked too. A
  // missing error and a null one both give an empty optional, while a text is kept.
  EXPECT_EQ(stored_value<LoadTotals>(totals_with("elapsed_ms", "1500")).elapsed_ms, 1500.0);
  EXPECT_EQ(stored_value<LoadSample>(sample).error, std::nullopt);
  EXPECT_EQ(stored_value<LoadSample>(R"({"t_ms":1,"request":"r","status_code":0,"ok":false,"error":null,"duration_ms":1,"body":""})")
                .error,
            std::nullopt);
  EXPECT_EQ(stored_value<LoadSample>(R"({"t_ms":1,"request":"r","status_code":0,"ok":false,"error":"Timeout","duration_ms":1,"body":""})")
                .error,
            "Timeout");
}

TEST(LoadTestReportJson, KeyOrdersOfReportSummaryAndEvents) {
  const LoadTestReport report = fixture_report();
  // Compares whole key lists, so an added, dropped or moved member fails here and not first in
  // whoever reads the stored text.
  EXPECT_EQ(keys_of(write_load_test_report(report)),
            (std::vector<std::string>{"run_id", "name", "status", "target_label", "profile_label", "protocol",
                                      "started_at", "finished_at", "config", "totals", "timeline", "distribution",
                                      "histogram", "per_request", "samples", "thresholds", "passed", "warnings"}));
  // The summary is flat: duration_ms and p95_ms stand at its top level, where the report keeps
  // them inside totals as elapsed_ms and latency.
  EXPECT_EQ(keys_of(write_load_test_summary(report)),
            (std::vector<std::string>{"run_id", "name", "status", "target_label", "profile_label", "started_at",
                                      "duration_ms", "requests", "rps", "error_rate_pct", "p95_ms", "passed"}));
  const std::string tick = load_test_event_json(LoadTestTickEvent{"r1", report.timeline[0], report.totals});
  EXPECT_EQ(keys_of(tick), (std::vector<std::string>{"type", "run_id", "point", "totals"}));
  // Pins that "type" and "run_id" come ahead of the payload, and that the point is the one passed
  // in, with its t_ms of 250.
  EXPECT_TRUE(tick.starts_with(R"({"type":"tick","run_id":"r1","point":{"t_ms":250,)")) << tick;
  const std::string finished = load_test_event_json(LoadTestFinishedEvent{"r1", report});
  EXPECT_EQ(keys_of(finished), (std::vector<std::string>{"type", "run_id", "report"}));
  EXPECT_TRUE(finished.starts_with(R"({"type":"finished","run_id":"r1","report":{"run_id":)")) << finished.substr(0, 80);
  // All members are given by position: 30000 is the planned duration in ms, 50 the highest number
  // of VUs and 0 the target rate, which is written as 0 and not left out.
  const std::string started = load_test_event_json(
      LoadTestStartedEvent{"r1", "n", "t", "p", "HTTP/2", 30000, 50, 0, report.started_at, {"w"}});
  EXPECT_EQ(started,
            R"({"type":"started","run_id":"r1","name":"n","target_label":"t","profile_label":"p","protocol":"HTTP/2",)"
            R"("planned_duration_ms":30000,"max_vus":50,"target_rps":0,"started_at":"2026-12-28T06:00:00+00:00",)"
            R"("warnings":["w"]})");

  // The report inside `finished`, the reply's head and the stored text are the same text.
  std::string head;
  // Appends to a string that starts out empty, so the result can be compared with the whole report
  // text.
  serialize_load_report_head(report, head);
  EXPECT_EQ(head, write_load_test_report(report));
  EXPECT_NE(finished.find(head), std::string::npos);
  // The members a tick shares with the report are written by the same writers.
  reader::JsonWriter w(kLoadDoubleForm);
  w.begin_object();
  // Just "point" gets its key here. serialize_load_totals is called without one, and the search
  // below can succeed only if it writes "totals" itself.
  w.key("point");
  serialize_load_point(w, report.timeline[0]);
  serialize_load_totals(w, report.totals);
  w.end_object();
  // Drops the outer braces, because inside the tick these members follow "type" and "run_id" and
  // are not an object of their own.
  EXPECT_NE(tick.find(w.str().substr(1, w.str().size() - 2)), std::string::npos);

  // The summary holds copies of the report's values.
  EXPECT_EQ(summarize_load_report(report),
            (LoadTestRunSummary{report.run_id, report.name, LoadTestStatus::Cancelled, report.target_label,
                                report.profile_label, report.started_at, 30500.0, 1000, 32.79, 1.0, 21.0, true}));
}

// Starts from the filled report and empties what can be empty, to show that missing values are
// written as null and empty lists as [], not left out.
TEST(LoadTestReportJson, NullMembersKindFirstAndThePrettyLayout) {
  LoadTestReport report = fixture_report();
  report.config.target = LoadCollectionTarget{"c1", std::nullopt, {}};
  // Clears the p95 limit the fixture sets, so all four limits are expected as null.
  report.config.thresholds = {};
  report.samples = {LoadSample{1, "GET a", 0, false, std::nullopt, 1.0, ""}};
  report.thresholds.clear();
  report.warnings.clear();
  const std::string compact = write_load_test_report(report);
  // "thresholds" occurs twice in a report, as the object of limits inside config and as the list
  // of results at the top level. The closing brackets in these pieces tell them apart and also pin
  // which member stands last.
  for (const char* member :
       {R"("target":{"kind":"collection","collection_id":"c1","folder_path":null,"request_ids":[]})",
        R"("environment_id":null,)",
        R"("thresholds":{"p95_ms":null,"p99_ms":null,"error_rate_pct":null,"min_rps":null}})",
        R"("ok":false,"error":null,"duration_ms":1.0,)", R"("thresholds":[],"passed":true,"warnings":[]})"}) {
    EXPECT_NE(compact.find(member), std::string::npos) << member;
  }
  // The same rule for the other kind of target: "kind" stands ahead of "tab", so a reader knows
  // the variant before its data.
  EXPECT_NE(write_load_test_report(fixture_report()).find(R"("target":{"kind":"request","tab":{"id":"t1",)"),
            std::string::npos);

  const std::string pretty = write_load_test_report(report, LoadJsonLayout::Pretty);
  EXPECT_TRUE(pretty.starts_with("{\n  \"run_id\": \"")) << pretty.substr(0, 40);
  EXPECT_TRUE(pretty.ends_with("\n}")) << pretty.substr(pretty.size() - 20);
  // Two spaces per level: request_ids lies inside target inside config, hence six. Empty lists
  // stay on one line, and the last member has no comma before the closing brace.
  for (const char* line : {"\n      \"request_ids\": []\n    },\n", "\n  \"thresholds\": [],\n", "\n  \"warnings\": []\n}",
                           "\n    \"environment_id\": null,\n", "\n      \"folder_path\": null,\n"}) {
    EXPECT_NE(pretty.find(line), std::string::npos) << line;
  }
  // The layouts may differ in whitespace but not in what they hold.
  EXPECT_EQ(Json::parse(pretty), Json::parse(compact));
}

TEST(LoadTestReportJson, StoredReportsReadBackOrFailSayingWhere) {
  const std::string text = write_load_test_report(fixture_report());
  auto without = [&](std::initializer_list<const char*> keys) {
    Json j = Json::parse(text);
    for (const char* k : keys) j.erase(k);
    return j.dump();
  };
  // Replaces the member if the key exists and adds it otherwise, so the same helper makes the row
  // with an unknown key.
  auto with = [&](const char* key, const std::string& value) {
    Json j = Json::parse(text);
    j[key] = Json::parse(value);
    return j.dump();
  };
  struct Case {
    std::string label;
    std::string text;
    std::string failure;  //!< empty: reads
  };
  // A failure is a piece of the message, not all of it. Where the fault lies deeper in the text
  // the piece stops after "column ", since the column shifts with the fixture's length. A field
  // missing from the report itself is placed at column 1, where its object begins. The last row
  // pins just that a position is given for broken JSON, not the wording.
  const std::vector<Case> cases{
      {"as written", text, ""},
      {"trailing spaces and line breaks", text + " \n\r\n\t ", ""},
      {"an extra key", with("extra", R"({"any":[1,2,{"x":null}]})"), ""},
      {"cancelled", with("status", R"("cancelled")"), ""},
      {"a status as a one-key object", with("status", R"({"running":null})"), ""},
      {"Cancelled", with("status", R"("Cancelled")"),
       "unknown variant `Cancelled`, expected one of `running`, `completed`, `cancelled` at line 1 column "},
      {"finished_at without started_at", without({"started_at"}), "missing field `started_at` at line 1 column 1"},
      {"neither run_id nor warnings", without({"warnings", "run_id"}), "missing field `run_id` at line 1 column 1"},
      {"a second value after it", text + " {}", "trailing characters at line 1 column "},
      {"passed as a number", with("passed", "1"), "invalid type: integer `1`, expected a boolean at line 1 column "},
      {"warnings holding a number", with("warnings", "[1]"),
       "invalid type: integer `1`, expected a string at line 1 column "},
      {"a threshold result without its verdict", with("thresholds", R"([{"name":"p95","limit":1,"actual":2}])"),
       "missing field `passed` at line 1 column "},
      {"a threshold limit that is an integer", with("thresholds", R"([{"name":"p95","limit":1,"actual":2,"passed":true}])"),
       ""},
      {"a config without a target", with("config", R"({"profile":{"kind":"fixed"}})"),
       "missing field `target` at line 1 column "},
      {"not JSON", "{\"run_id\":", "at line 1 column "},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, as the checks themselves do not print the label.
    SCOPED_TRACE(c.label);
    auto read = deserialize_load_test_report(c.text);
    if (c.failure.empty()) {
      EXPECT_TRUE(read) << read.error().message;
      continue;
    }
    // Has to be ASSERT: the next lines ask for error(), which exists only if the read failed.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
    EXPECT_NE(read.error().message.find(c.failure), std::string::npos) << read.error().message;
  }
  // Where the fault stands in a laid-out text.
  const std::string pretty = write_load_test_report(fixture_report(), LoadJsonLayout::Pretty);
  // Breaks one number deep inside the pretty text, so the position must be counted over several
  // lines.
  std::string broken = pretty;
  // The search text has the space that the pretty layout puts after a colon, and the 9 is its
  // length: 4 for the quoted key, 2 for colon and space, 3 for the digits. If the fixture's count
  // changed, find would give npos and replace would throw.
  broken.replace(broken.find("\"ok\": 990"), 9, "\"ok\": -990");
  auto read = deserialize_load_test_report(broken);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("invalid value: integer `-990`, expected u64 at line ")) << read.error().message;
}

TEST(LoadTestReportJson, SummariesNeedAllTwelveFields) {
  const std::string text = write_load_test_summary(fixture_report());
  auto summary = deserialize_load_test_run_summary(text);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(*summary, summarize_load_report(fixture_report()));
  // Goes through the written keys and removes one at a time, so a field added to the summary is
  // covered without touching this test.
  for (const auto& key : keys_of(text)) {
    Json j = Json::parse(text);
    j.erase(key);
    auto read = deserialize_load_test_run_summary(j.dump());
    ASSERT_FALSE(read) << key;
    EXPECT_EQ(read.error().message, "missing field `" + key + "` at line 1 column 1");
  }
  // The number rules hold here as well: null is no double, 12.0 is no integer, but the integer 12
  // is fine as a double. The text is parsed afresh before each change so that the previous one
  // does not linger.
  Json j = Json::parse(text);
  j["rps"] = nullptr;
  EXPECT_FALSE(deserialize_load_test_run_summary(j.dump()));
  j = Json::parse(text);
  j["requests"] = 12.0;
  EXPECT_FALSE(deserialize_load_test_run_summary(j.dump()));
  j = Json::parse(text);
  j["duration_ms"] = 12;
  EXPECT_TRUE(deserialize_load_test_run_summary(j.dump()));
  // The stored status is read on its own too.
  auto status = reader::parse_for_mode(R"({"completed":null})", ReadMode::Stored);
  ASSERT_TRUE(status);
  EXPECT_EQ(deserialize_stored_load_test_status(*status).value(), LoadTestStatus::Completed);
  // The parse succeeds, since 7 is valid JSON; the refusal comes from the status reader.
  status = reader::parse_for_mode("7", ReadMode::Stored);
  EXPECT_EQ(deserialize_stored_load_test_status(*status).error().message,
            "invalid type: integer `7`, expected variant identifier");
}

TEST(LoadTestReportJson, TimestampsHaveAFractionOnlyWhenNeeded) {
  using namespace std::chrono;
  // The sum is 06:01:12 on that day with no fraction, the base for the two finer times below.
  const sys_seconds whole = sys_days{year{2026} / 12 / 28} + hours(6) + minutes(1) + seconds(12);
  EXPECT_EQ(rfc3339_utc(whole), "2026-12-28T06:01:12+00:00");
  // The fraction has three digits when milliseconds are enough and six when microseconds are
  // needed: 1500 µs is 1 ms and 500 µs, written .001500.
  EXPECT_EQ(rfc3339_utc(whole + milliseconds(500)), "2026-12-28T06:01:12.500+00:00");
  EXPECT_EQ(rfc3339_utc(whole + microseconds(1500)), "2026-12-28T06:01:12.001500+00:00");
}

TEST(LoadTestReportJson, AFilledReportRoundTripsInBothLayoutsAndPythonAgrees) {
  const LoadTestReport report = fixture_report();
  const std::string compact = write_load_test_report(report);
  const std::string pretty = write_load_test_report(report, LoadJsonLayout::Pretty);
  // Both texts must give the same report, and writing that report again must give the compact text
  // byte for byte, whichever layout it was read from.
  for (const std::string* text : {&compact, &pretty}) {
    auto back = deserialize_load_test_report(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, report);
    EXPECT_EQ(write_load_test_report(*back), compact);
  }
  // python3 finds the same keys in the same order and the same values in both texts, and
  // lays the report out as the pretty text does.
  testing::TempDir dir;
  for (const auto& [name, text] : {std::pair{"compact.json", &compact}, std::pair{"pretty.json", &pretty}}) {
    // Binary mode keeps the bytes as they are, without any translation of line breaks.
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text->data(), 1, text->size(), f);
    // Closing flushes the buffer; python3 would otherwise find a short or empty file.
    std::fclose(f);
  }
  // CORVANITE_SOURCE_DIR must be a string literal, because it is joined with the path next to it
  // at compile time. The paths are quoted so that spaces in them do not split the arguments.
  const std::string verdict = testing::shell_output(
      "/usr/bin/python3 " + testing::shell_quote(CORVANITE_SOURCE_DIR "/tests/core/loadtest/report_layouts.py") + " " +
      testing::shell_quote((dir / "compact.json").string()) + " " + testing::shell_quote((dir / "pretty.json").string()));
  EXPECT_EQ(verdict, "same values and key order; same layout\n");
}

}  // namespace
}  // namespace corvanite
