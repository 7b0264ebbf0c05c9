// The load-test types as the generated bindings see them: which named types a
// configuration and an event bring along (each once), the documentation taken from the
// field tables, the fields the interface may leave out, and the JSON schema that a real
// report and the three events must satisfy (checked with ajv by tests/schema/).

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/loadtest/report_json.h"
#include "desktop/bindings/bindings_writer.h"
#include "desktop/bindings/type_collection.h"

namespace corvanite::desktop {
namespace {

// Checks which named types the load-test configuration, event and run summary pull into a
// `TypeCollection`, and how these appear in TypeScript, in documentation texts and in the JSON
// schema. Expected sets are built from the names a request tab brings, gathered at run time,
// joined with the fixed lists of load-test names, and compared as whole sets, so a surplus name
// fails as a missing one does. The last test also writes the schema and sample texts to a folder
// when an environment variable names one.
std::set<std::string> loadtest_type_names(const TypeCollection& types) {
  std::set<std::string> out;
  for (const auto& [key, type] : types.types()) out.insert(key.name);
  return out;
}

// `base` is taken by value, so the caller's set stays as it was; names already in it are not
// doubled.
std::set<std::string> with(std::set<std::string> base, std::initializer_list<const char*> more) {
  for (const char* name : more) base.insert(name);
  return base;
}

// Gathered from the collection rather than listed, because a request target carries a whole tab: a
// type added to the tab then needs no change in these tests.
std::set<std::string> tab_types() {
  TypeCollection tab;
  tab.add(reader::type_info<RequestTabState>());
  return loadtest_type_names(tab);
}

// `LoadExportFormat` is left out on purpose, as a configuration does not refer to it; the first
// test checks that it stays out.
const std::set<std::string> kConfigurationTypes{"LoadTestConfig", "LoadTarget",    "LoadProfile",
                                                "LoadProfileKind", "LoadStage",    "LoadThresholds"};

TEST(LoadTestTypes, AConfigurationBringsItsSixTypesAndTheTabOnce) {
  TypeCollection types;
  types.add(reader::type_info<LoadTestConfig>());
  std::set<std::string> expected = tab_types();
  expected.insert(kConfigurationTypes.begin(), kConfigurationTypes.end());
  EXPECT_EQ(loadtest_type_names(types), expected);
  EXPECT_FALSE(types.contains("LoadExportFormat"));
  const std::size_t held = types.size();
  // Adding a type that is already held must change nothing, nor may its nested types be added
  // again.
  types.add(reader::type_info<LoadTestConfig>());
  EXPECT_EQ(types.size(), held);

  // Of the seven, only the limits carry a type documentation text.
  for (const auto& type : {reader::type_info<LoadTestConfig>(), reader::type_info<LoadTarget>(),
                           reader::type_info<LoadProfile>(), reader::type_info<LoadProfileKind>(),
                           reader::type_info<LoadStage>(), reader::type_info<LoadExportFormat>()}) {
    EXPECT_EQ(type.doc, "") << type.name;
  }
  EXPECT_EQ(reader::type_info<LoadThresholds>().doc,
            "Pass / fail limits checked at the end of the run (`None` = not checked).");
  // Index 1 is the ramp: the variants stand in the order fixed, ramp, rps.
  EXPECT_EQ(describe_enum(reader::tag<LoadProfileKind>{}).variant_docs[1],
            "From `start_vus` through each stage's target, linearly (a 0 ms stage is a step).");
  const auto target = reader::type_info<LoadTarget>();
  // The tag is the field that tells the alternatives apart; the first alternative is the one with
  // kind "request".
  EXPECT_EQ(target.tag, "kind");
  EXPECT_EQ(target.alternatives()[0].doc, "An open tab or a saved request.");

  // The "may be absent" fields are optional in the bindings; `thresholds` is never null.
  const std::string ts = types_typescript(types);
  for (const char* line :
       {"  name?: string;\n", "  target: LoadTarget;\n", "  profile: LoadProfile;\n",
        "  environment_id?: string | null;\n", "  timeout_ms?: number;\n", "  thresholds?: LoadThresholds;\n",
        "  kind: LoadProfileKind;\n", "  stages?: LoadStage[];\n", "  duration_ms: number;\n  target_vus: number;\n",
        "  p95_ms?: number | null;\n",
        "  | { kind: \"request\"; tab: RequestTabState }\n",
        "  | { kind: \"collection\"; collection_id: string; folder_path?: string | null; request_ids?: string[] };\n",
        "export type LoadProfileKind = \"fixed\" | \"ramp\" | \"rps\";\n"}) {
    // The fragments include indentation and line ends, so they match whole lines. `name?: string`
    // may be left out but is not null, while `environment_id?: string | null` may be either.
    EXPECT_NE(ts.find(line), std::string::npos) << line;
  }
  // Searches the whole text, since finding the right line above would not rule out a nullable use
  // elsewhere.
  EXPECT_EQ(ts.find("LoadThresholds | null"), std::string::npos);
}

TEST(LoadTestTypes, AnEventBringsTheResultTypesAndASummaryOnlyItself) {
  TypeCollection types;
  types.add(reader::Codec<LoadTestEvent>::type());
  std::set<std::string> expected = tab_types();
  // The configuration's types are expected because the finished event holds a report, and the
  // report holds the configuration it ran with.
  expected.insert(kConfigurationTypes.begin(), kConfigurationTypes.end());
  expected = with(expected, {"LoadTestEvent", "LoadTestPoint", "LoadTotals", "LoadLatency", "LoadCount",
                             "LoadTestReport", "LoadTestStatus", "LoadDistributionPoint", "LoadHistogramBucket",
                             "LoadTargetStats", "LoadSample", "LoadThresholdResult"});
  EXPECT_EQ(loadtest_type_names(types), expected);
  EXPECT_FALSE(types.contains("LoadTestTickEvent"));  // the variants' fields stand inline
  const std::size_t held = types.size();
  types.add(reader::type_info<LoadTestReport>());
  // The event has already brought the report, so adding it on its own adds nothing.
  EXPECT_EQ(types.size(), held);
  types.add(reader::type_info<LoadTestRunSummary>());
  // Everything the summary refers to is held by now, so its own name is the only new one.
  EXPECT_EQ(loadtest_type_names(types), with(expected, {"LoadTestRunSummary"}));

  const auto event = reader::Codec<LoadTestEvent>::type();
  EXPECT_EQ(event.tag, "type");
  // Compared as lists, so the order of the variants counts, not only their names.
  EXPECT_EQ(std::vector<std::string_view>(event.variants.begin(), event.variants.end()),
            (std::vector<std::string_view>{"started", "tick", "finished"}));
  EXPECT_EQ(reader::type_info<LoadTestPoint>().doc, "One 250 ms point of the live charts.");
  EXPECT_EQ(reader::type_info<LoadTotals>().doc, "Cumulative numbers so far (the scorecard).");
  EXPECT_EQ(reader::type_info<LoadSample>().doc, "A kept response (the first success, and the first failures / errors).");
  EXPECT_EQ(reader::type_info<LoadTestRunSummary>().doc, "A stored run in the history list.");

  const std::string ts = types_typescript(types);
  for (const char* line : {"  error: string | null;\n", "  finished_at: string;\n",
                           "  | { type: \"tick\"; run_id: string; point: LoadTestPoint; totals: LoadTotals }\n",
                           "export type LoadTestStatus = \"running\" | \"completed\" | \"cancelled\";\n"}) {
    // `error: string | null` has no question mark: the key must be there even when there is no
    // error, and `finished_at` is neither left out nor null.
    EXPECT_NE(ts.find(line), std::string::npos) << line;
  }
}

//! With CORVANITE_LOADTEST_SCHEMA_DUMP set to a folder, writes the schema of the load-test
//! types and real texts to check against it: a filled report and one event of each type.
TEST(LoadTestTypes, SchemaAndTextsForTheValidator) {
  const char* dump = std::getenv("CORVANITE_LOADTEST_SCHEMA_DUMP");
  TypeCollection types;
  types.add(reader::Codec<LoadTestEvent>::type());
  types.add(reader::type_info<LoadTestRunSummary>());
  // Built and checked on every run; only the files below depend on the variable.
  const std::string schema = types_schema(types);
  EXPECT_NE(schema.find("\"LoadTestReport\""), std::string::npos);
  if (dump == nullptr) return;  // the schema test of tests/schema/ sets it

  // An empty array satisfies a schema whatever its items should look like, so each list filled
  // below gets at least one entry.
  LoadTestReport report;
  report.run_id = "r1";
  report.name = "Smoke";
  report.status = LoadTestStatus::Completed;
  report.started_at = "2026-12-28T06:00:00+00:00";
  report.finished_at = "2026-12-28T06:00:01.250+00:00";
  report.config.target = LoadRequestTarget{new_request_tab("t1", "Ping")};
  report.config.profile = LoadProfile{LoadProfileKind::Fixed, 5, 1000, 0, 0, {}, 0};
  report.config.environment_id = "env";
  report.config.thresholds.p95_ms = 100;
  // The numbers agree with each other: two requests are one answer with status 200 and one
  // timeout.
  report.totals.requests = 2;
  report.totals.statuses = {{"200", 1}};
  report.totals.errors_by_kind = {{"Timeout", 1}};
  report.timeline = {LoadTestPoint{250, 5, 5, 8, 4, 1, 2, 3, 4, 5, 6, 7, 8}};
  report.distribution = {{50, 1.5}};
  report.histogram = {{1, 2, 2}};
  report.per_request = {LoadTargetStats{"Ping", "GET", "http://127.0.0.1:1/", 2, 0, 1, 1, 1, 1, 1, 1}};
  // One failed and one successful sample, so that `error` is written once as text and once as
  // null.
  report.samples = {LoadSample{10, "GET Ping", 0, false, "Timeout", 30000, ""},
                    LoadSample{11, "GET Ping", 200, true, std::nullopt, 1.5, "ok"}};
  report.thresholds = {{"p95", 100, 1.5, true}};
  report.warnings = {"w"};
  // The same report with the other kind of target, so both alternatives are validated; its folder
  // path is null.
  LoadTestReport collection = report;
  collection.config.target = LoadCollectionTarget{"c1", std::nullopt, {"a"}};

  const std::string folder(dump);
  // The temporary stream closes at the end of the statement, so the schema is complete on disk
  // before the texts are written.
  std::ofstream(folder + "/schema.json") << schema;
  // Each line holds a type name, a tab and the JSON text; the name tells which definition the text
  // belongs to.
  std::ofstream texts(folder + "/texts.jsonl");
  texts << "LoadTestReport\t" << write_load_test_report(report) << "\n";
  texts << "LoadTestReport\t" << write_load_test_report(collection) << "\n";
  texts << "LoadTestRunSummary\t" << write_load_test_summary(report) << "\n";
  texts << "LoadTestEvent\t"
        << load_test_event_json(LoadTestStartedEvent{"r1", "Smoke", "GET Ping", "5 VUs for 1 s", "HTTP/1.1", 1000, 5, 0,
                                                     report.started_at, {}})
        << "\n";
  // Takes the point from the report's timeline, which must therefore not be empty.
  texts << "LoadTestEvent\t" << load_test_event_json(LoadTestTickEvent{"r1", report.timeline[0], report.totals}) << "\n";
  texts << "LoadTestEvent\t" << load_test_event_json(LoadTestFinishedEvent{"r1", report}) << "\n";
  // Fails when the file could not be opened, for instance because the folder does not exist: the
  // streams do not create it.
  EXPECT_TRUE(texts.good());
}

}  // namespace
}  // namespace corvanite::desktop
