// The data-run records' one JSON form: the run configuration as the start command reads
// it, the stored record and history line as the history reads them, the compact and
// pretty texts of one record, and the event feed's tagged objects.

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_event.h"
#include "core/runner/data_driven/data_run_pretty.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/environment_records.h"
#include "core/reader/json_parser.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

//! The command-form read of a configuration: its compact text, or the bare message.
std::string config_outcome(std::string_view json) {
  // Keep leaves both entries of a repeated key in the value tree, so the reader can report the
  // duplicate itself.
  auto value = reader::parse_json_value(json, reader::RepeatedKeys::Keep);
  // The prefix tells a syntax error of the parser from a refusal by the reader, whose message
  // comes back bare.
  if (!value) return "parse: " + value.error().message;
  auto config = deserialize_data_run_config(*value);
  // Writing the accepted configuration out again lets one string comparison check every field,
  // including those filled in by default.
  return config ? data_run_json(*config) : config.error().message;
}

// What a configuration with nothing but a collection id reads as. Iterations defaults to 1 and not
// to 0; the optional texts are written as null rather than left out.
constexpr std::string_view kDefaultConfig =
    R"({"collection_id":"c","folder_path":null,"request_ids":[],"dataset_id":null,"iterations":1,)"
    R"("environment_id":null,"delay_ms":0,"stop_on_failure":false})";

TEST(DataRunConfigReader, CommandFormTakesDefaultsOnlyForAbsentKeys) {
  struct Case {
    std::string_view json;
    std::string expected;  //!< the compact text read back, or the message
  };
  // Null is accepted for the three optional texts only; for numbers, the list, the flag and the
  // collection id it is a type error, not a request for the default. 4294967296 is one above the
  // largest u32. Unknown keys are ignored, which is why "collectionId" ends as a missing field. An
  // array fills the eight fields in order, lets later ones default, and is refused at nine
  // elements.
  const std::vector<Case> cases = {
      {R"({"collection_id":"c"})", std::string(kDefaultConfig)},
      {R"({"folder_path":"f"})", "missing field `collection_id`"},
      {R"({"collectionId":"c"})", "missing field `collection_id`"},
      {R"({"collection_id":"c","folder_path":null})", std::string(kDefaultConfig)},
      {R"({"collection_id":"c","dataset_id":null,"environment_id":null})", std::string(kDefaultConfig)},
      {R"({"collection_id":"c","iterations":null})", "invalid type: null, expected u32"},
      {R"({"collection_id":"c","iterations":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"collection_id":"c","iterations":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"collection_id":"c","iterations":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"collection_id":"c","iterations":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"collection_id":"c","delay_ms":null})", "invalid type: null, expected u32"},
      {R"({"collection_id":"c","request_ids":null})", "invalid type: null, expected a sequence"},
      {R"({"collection_id":"c","stop_on_failure":null})", "invalid type: null, expected a boolean"},
      {R"({"collection_id":null})", "invalid type: null, expected a string"},
      {R"({"collection_id":"c","later":{"x":[1,2]}})", std::string(kDefaultConfig)},
      {R"({"collection_id":"c","iterations":3,"iterations":4})", "duplicate field `iterations`"},
      {R"(["c",null,["r1","r2"],"d",5,"e",250,true])",
       R"({"collection_id":"c","folder_path":null,"request_ids":["r1","r2"],"dataset_id":"d","iterations":5,)"
       R"("environment_id":"e","delay_ms":250,"stop_on_failure":true})"},
      {R"(["c"])", std::string(kDefaultConfig)},
      {R"(["c",null,[],null,1,null,0,false,true])", "invalid length 9, expected fewer elements in array"},
      {R"("c")", "invalid type: string \"c\", expected struct DataRunConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(config_outcome(c.json), c.expected);
  }
}

TEST(DataRunConfigReader, TheArgumentParserMergesARepeatedKeyBeforeTheReaderSeesIt) {
  // A command argument arrives as a parsed object (one value per key); the record reader
  // refuses a repeated key only where the value tree still holds it.
  auto merged = reader::parse_json_value(R"({"collection_id":"c","iterations":3,"iterations":4})",
                                         reader::RepeatedKeys::Merge);
  // Asserted rather than expected, as the next line dereferences the value.
  ASSERT_TRUE(merged);
  auto config = deserialize_data_run_config(*merged);
  ASSERT_TRUE(config) << config.error().message;
  // Of the two values, 3 and then 4, the later one wins.
  EXPECT_EQ(config->iterations, 4u);
}

//! A record with something in every field: texts that need escaping, both forms of
//! `next_request`, a test result with and without an error, an empty list.
DataRunRecord sample_record() {
  DataRunRecord r;
  // Has to be set before the summary below, which copies the run id from the record.
  r.run_id = "0f8e6c2a-8d5b-4c5e-9a61-0d7c2f3b4a10";
  r.collection_id = "col-1";
  // The quotes have to be escaped in the JSON text, and they show up again in the scope label.
  r.collection_name = "Shop \"API\"";
  r.scope_label = "Shop \"API\" / orders";
  r.environment_name = "No environment";
  r.dataset_source = "people.csv";
  r.config.collection_id = "col-1";
  r.config.folder_path = "orders";
  r.config.request_ids = {"r1", "r2"};
  r.config.iterations = 3;
  r.config.delay_ms = 20;
  // The line break inside the second name must be written as an escape: the compact text is later
  // checked to hold no raw line feed. The first column has no folder and the second has one, so
  // both forms are written.
  r.columns = {{"r1", "List", "GET", std::nullopt}, {"r2", "Create\nnew", "POST", "orders"}};
  // Its next_request is present but has no target, which is not the same as a cell without any
  // next_request. It goes with the second row's message about setNextRequest(null).
  DataRunCell pass{.column = 0,
                   .outcome = CellOutcome::Pass,
                   .status_code = 200,
                   .duration_ms = 12,
                   .tests_passed = 1,
                   .tests_failed = 0,
                   .summary = "PASS (200)",
                   .url = "http://127.0.0.1:8080/orders?q=\xC3\xA9",
                   .size_bytes = 512,
                   .tests = {{"status is 200", "passed", std::nullopt}},
                   .error = std::nullopt,
                   .next_request = NextRequest{std::nullopt},
                   .warnings = {}};
  // The counterpart to the passing cell: it names a target, has an error and a warning, and its
  // test's error ends in a tab and a 0x01 byte. The duration 0.1 has no exact binary form, so
  // reading it back equal needs enough digits in the text.
  DataRunCell fail{.column = 1,
                   .outcome = CellOutcome::Fail,
                   .status_code = 500,
                   .duration_ms = 0.1,
                   .tests_passed = 0,
                   .tests_failed = 1,
                   .summary = "FAIL (500)",
                   .url = "http://127.0.0.1:8080/orders",
                   .size_bytes = 0,
                   .tests = {{"created", "failed", "expected 500 to equal 201\t\x01"}},
                   .error = "HTTP 500",
                   .next_request = NextRequest{"List"},
                   .warnings = {unreadable_secret_warning("sd")}};
  // The second row has no steps but does have a message, which gives the texts an empty list to
  // write and to read.
  r.rows = {DataRunRow{0, "Ada", CellOutcome::Fail, {pass, fail}, 12.3, std::nullopt},
            DataRunRow{1, "Row 2", CellOutcome::Skipped, {}, 0, "setNextRequest(null) ended the iteration"}};
  r.rows_truncated = false;
  r.stats.requests = {RequestStat{.column = 0, .request_id = "r1", .name = "List", .method = "GET",
                                  .folder_path = std::nullopt, .runs = 1,
                                  .passed = 1, .timed_runs = 1, .avg_ms = 12, .min_ms = 12, .max_ms = 12,
                                  .total_bytes = 512, .tests_passed = 1}};
  // The failed test stores 0 as its first failed iteration. That is a real index, the first row,
  // and must stay distinct from the null of the test that never failed.
  r.stats.tests = {TestStat{0, "status is 200", 1, 0, 0, std::nullopt, std::nullopt},
                   TestStat{1, "created", 0, 1, 0, "expected 500 to equal 201", 0}};
  // Filled by position, so a new or moved member shifts the numbers after it. The run was
  // cancelled after 2 of 3 rows. The start time has nine fractional digits and the end time none;
  // both must come through as they are written here.
  r.summary = DataRunSummary{r.run_id,
                             DataRunStatus::Cancelled,
                             3,
                             DataRunProgress{2, 0, 1, 2, 1, 1, 0, 1, 1, 1234.5, 6.1, 512},
                             "2026-12-28T03:00:00.123456700+00:00",
                             "2026-12-28T03:00:01+00:00",
                             "Cancelled after 2 of 3 iterations."};
  return r;
}

//! The text without the white space that stands outside its strings.
std::string without_layout(std::string_view json) {
  // Walks the text once and remembers whether it is inside a string, since only white space
  // outside of strings is layout.
  std::string out;
  bool in_text = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_text) {
      out += c;
      // A backslash takes the next character along unread, so the escaped quote in "Shop \"API\""
      // does not count as the end of the string. The bound keeps a text that ends in a backslash
      // from being read past its end.
      if (c == '\\' && i + 1 < json.size()) out += json[++i];
      else if (c == '"') in_text = false;
    } else if (c == '"') {
      in_text = true;
      out += c;
    } else if (c != ' ' && c != '\n') {
      // Only spaces and line feeds count as layout. A tab outside a string would be kept and make
      // the comparison with the compact text fail.
      out += c;
    }
  }
  return out;
}

TEST(DataRunRecordJson, CompactAndPrettyTextsOfOneRecordDifferOnlyInWhiteSpace) {
  const DataRunRecord record = sample_record();
  const std::string compact = data_run_json(record);
  const std::string pretty = data_run_record_pretty_json(record);
  // Without this, a pretty writer that simply gave the compact text would pass the next
  // comparison.
  EXPECT_NE(compact, pretty);
  EXPECT_EQ(without_layout(pretty), compact);
  // The sample holds a line break in a request name, so this also shows that the break was
  // escaped.
  EXPECT_EQ(compact.find_first_of("\n"), std::string::npos);
  // Members of the outermost object are indented by two spaces and have one space after the colon.
  EXPECT_NE(pretty.find("\n  \"run_id\": \""), std::string::npos);
  // The pretty text ends with its closing brace, with no line feed after it.
  EXPECT_EQ(pretty.back(), '}');
  // Empty lists are [] in both forms, on the line of their key.
  EXPECT_NE(compact.find(R"("steps":[])"), std::string::npos);
  EXPECT_NE(pretty.find("\"steps\": []"), std::string::npos);
  // A whole number of milliseconds keeps its fraction.
  EXPECT_NE(compact.find(R"("duration_ms":12.0)"), std::string::npos);
  EXPECT_NE(pretty.find("\"duration_ms\": 12.0"), std::string::npos);

  // Python's reader sees the same document in both texts, and our reader reads both back.
  testing::TempDir dir;
  std::ofstream(dir / "compact.json", std::ios::binary) << compact;
  std::ofstream(dir / "pretty.json", std::ios::binary) << pretty;
  // The script stands in single quotes for the shell and so may use only double quotes itself. The
  // doubled backslashes leave \t and \x01 for Python to decode.
  const std::string verdict = testing::shell_output(
      "python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2])); "
      "print(a == b, len(a), a[\"rows\"][0][\"steps\"][1][\"tests\"][0][\"error\"] == \"expected 500 to equal 201\\t\\x01\")' " +
      testing::shell_quote((dir / "compact.json").string()) + " " +
      testing::shell_quote((dir / "pretty.json").string()));
  // The two texts load as equal, the record has 12 top-level keys, and the failed test's error
  // still ends in its tab and 0x01.
  EXPECT_EQ(verdict, "True 12 True\n");
  for (const std::string& text : {compact, pretty}) {
    auto value = reader::parse_json_value(text);
    ASSERT_TRUE(value) << value.error().message;
    auto back = deserialize_data_run_record_content(*value);
    ASSERT_TRUE(back) << back.error().message;
    // Compares the whole record, so a field that is written but not read back, or read into the
    // wrong place, shows up here for either text.
    EXPECT_EQ(*back, record);
  }
}

TEST(DataRunRecordJson, NextRequestHasThreeFormsAndNullsAreWritten) {
  DataRunCell cell;
  cell.summary = "SKIPPED";
  cell.outcome = CellOutcome::Skipped;
  // The closing brace in the expected piece matters: next_request is the last key here, so no key
  // for the empty warnings list follows it.
  const std::string none = data_run_json(cell);
  EXPECT_NE(none.find(R"("error":null,"next_request":null})"), std::string::npos) << none;
  // Present but without a target, which is written as an object holding null. Were it written as a
  // plain null, it could not be told from the cell above.
  cell.next_request = NextRequest{};
  EXPECT_NE(data_run_json(cell).find(R"("next_request":{"target":null})"), std::string::npos);
  cell.next_request = NextRequest{"Login"};
  EXPECT_NE(data_run_json(cell).find(R"("next_request":{"target":"Login"})"), std::string::npos);
  // Both optional members are empty and still appear as null, so each test entry has the same
  // keys.
  const TestStat never_failed{2, "t", 1, 0, 0, std::nullopt, std::nullopt};
  EXPECT_EQ(data_run_json(never_failed),
            R"({"column":2,"name":"t","passed":1,"failed":0,"skipped":0,"last_error":null,"first_failed_iteration":null})");
  EXPECT_EQ(data_run_json(std::vector<DataRunRow>{}), "[]");
  // Numbers with a fraction keep it even at zero: 0.0, not 0.
  EXPECT_EQ(data_run_json(RequestStat{}).find("\"avg_ms\":0.0,\"min_ms\":0.0,\"max_ms\":0.0") != std::string::npos,
            true);
}

//! Reads a stored record text; its compact text back, or the bare message.
std::string stored_record_outcome(std::string_view json) {
  auto value = reader::parse_json_value(json);
  if (!value) return "parse: " + value.error().message;
  auto record = deserialize_data_run_record_content(*value);
  // An accepted record is written out again, so a test can compare it with the compact text of the
  // record it expects.
  return record ? data_run_json(*record) : record.error().message;
}

//! The sample record's compact text with one top-level change made through Python.
std::string edited_record(const std::string& python_edit) {
  testing::TempDir dir;
  std::ofstream(dir / "record.json", std::ios::binary) << data_run_json(sample_record());
  // The edit is placed inside a script in single quotes, so it must be Python that uses double
  // quotes only. Compact separators and unescaped non-ASCII text keep Python's output in the form
  // of the compact writer, and sys.stdout.write adds no line feed.
  return testing::shell_output(
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1]), object_pairs_hook=dict); " + python_edit +
      "; sys.stdout.write(json.dumps(d, separators=(\",\",\":\"), ensure_ascii=False))' " +
      testing::shell_quote((dir / "record.json").string()));
}

TEST(DataRunRecordJson, StoredRecordsNeedEveryKeyAndTheFourStatuses) {
  // The expected result wherever an edit must have no effect, such as an added key the reader does
  // not know.
  const std::string original = data_run_json(sample_record());
  DataRunRecord without_message = sample_record();
  // With the message reset, this is what a stored record without that key has to read as: the key
  // comes back as null.
  without_message.summary.message.reset();
  struct Case {
    std::string edit;
    std::string expected;
  };
  // Unknown keys are ignored at every level tried here. A missing key is refused unless its field
  // is optional; the deleted last_error was null already, so the original text comes back. 70000
  // does not fit a u16, whose largest value is 65535, and a negative or fractional index is
  // refused instead of being converted.
  const std::vector<Case> cases = {
      {"d[\"written_later\"]={\"any\":[1,{}]}", original},
      {"d[\"summary\"][\"later\"]=1; d[\"rows\"][0][\"steps\"][0][\"later\"]=None", original},
      {"d[\"summary\"][\"status\"]=\"paused\"",
       "unknown variant `paused`, expected one of `running`, `completed`, `stopped`, `cancelled`"},
      {"d[\"summary\"][\"status\"]=\"running\"", ""},  // a listed value reads
      {"del d[\"rows_truncated\"]", "missing field `rows_truncated`"},
      {"del d[\"config\"]", "missing field `config`"},
      {"del d[\"summary\"][\"message\"]", data_run_json(without_message)},  // an optional field may be missing
      {"del d[\"stats\"][\"tests\"][0][\"last_error\"]", original},
      {"d[\"rows\"][0][\"steps\"][0][\"status_code\"]=70000", "invalid value: integer `70000`, expected u16"},
      {"d[\"rows\"][0][\"index\"]=-1", "invalid value: integer `-1`, expected u32"},
      {"d[\"rows\"][0][\"index\"]=1.5", "invalid type: floating point `1.5`, expected u32"},
      {"d[\"rows\"][0][\"steps\"][0][\"outcome\"]=\"passed\"",
       "unknown variant `passed`, expected one of `pass`, `fail`, `error`, `skipped`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const std::string outcome = stored_record_outcome(edited_record(c.edit));
    // An empty expectation marks the one edit that changes the status to another listed value.
    // Only that change is looked for, not the whole text.
    if (c.expected.empty()) {
      EXPECT_NE(outcome.find(R"("status":"running")"), std::string::npos) << outcome;
    } else {
      EXPECT_EQ(outcome, c.expected);
    }
  }
}

TEST(DataRunRecordJson, TheListItemIsTakenFromTheRecordAndReadsBackWithAllSeventeenKeys) {
  const DataRunRecord record = sample_record();
  const DataRunListItem item = make_data_run_list_item(record);
  // The item's duration is the run's elapsed time, 1234.5 ms, and not a sum over the steps.
  EXPECT_EQ(item.duration_ms, record.summary.progress.elapsed_ms);
  EXPECT_EQ(item.status, DataRunStatus::Cancelled);
  const std::string text = data_run_json(item);
  // The exact text fixes the order of the keys as well. The counts come from the summary: 3 rows
  // in total, 2 done, 1 failed.
  EXPECT_EQ(text,
            R"({"run_id":"0f8e6c2a-8d5b-4c5e-9a61-0d7c2f3b4a10","collection_id":"col-1",)"
            R"("collection_name":"Shop \"API\"","scope_label":"Shop \"API\" / orders",)"
            R"("environment_name":"No environment","dataset_source":"people.csv","status":"cancelled",)"
            R"("started_at":"2026-12-28T03:00:00.123456700+00:00","duration_ms":1234.5,"total_rows":3,)"
            R"("rows_done":2,"rows_failed":1,"requests_sent":2,"requests_failed":1,"tests_passed":1,)"
            R"("tests_failed":1,"avg_ms":6.1})");
  auto value = reader::parse_json_value(text);
  ASSERT_TRUE(value);
  auto back = deserialize_data_run_list_item_content(*value);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, item);
  // Only the first absent key is reported, in the order of the fields: run_id is given, so
  // collection_id is the one named.
  auto without = reader::parse_json_value(R"({"run_id":"r"})");
  ASSERT_TRUE(without);
  EXPECT_EQ(deserialize_data_run_list_item_content(*without).error().message, "missing field `collection_id`");
}

TEST(DataRunExportFormatReader, ThreePlainStrings) {
  // The names are matched with their case, so "JSON" is refused and the message lists the accepted
  // spellings.
  for (auto [text, expected] : std::vector<std::pair<std::string_view, std::string_view>>{
           {R"("json")", "json"}, {R"("junit")", "junit"}, {R"("html")", "html"},
           {R"("JSON")", "unknown variant `JSON`, expected one of `json`, `junit`, `html`"}}) {
    auto value = reader::parse_json_value(text);
    ASSERT_TRUE(value);
    auto format = deserialize_data_run_export_format(*value);
    // Turning an accepted format back into its name puts both outcomes, a name or a message, into
    // one comparison.
    EXPECT_EQ(format ? std::string(reader::name_of(*format)) : format.error().message, expected);
  }
}

TEST(DataRunEventJson, EachEventIsOneObjectWithItsTypeFirst) {
  const DataRunRecord record = sample_record();
  // Filled by position; the 3 is the total number of rows, more than the two the sample holds.
  const DataRunEvent started = DataRunStartedEvent{record.run_id, record.collection_id, record.collection_name,
                                                   record.scope_label, record.environment_name,
                                                   record.dataset_source, record.columns, 3,
                                                   record.summary.started_at};
  const DataRunEvent rows = DataRunRowsEvent{record.run_id, record.rows, record.summary.progress, record.stats};
  // The last member is the reason a record could not be stored. Left empty it is not written at
  // all, unlike other optional fields here, which are written as null.
  const DataRunEvent finished = DataRunFinishedEvent{record.run_id, record.summary, record.stats, std::nullopt};
  std::vector<std::string> sent;
  // The sink gets each event as finished JSON text and answers whether it took it. It holds the
  // list by reference, so the list has to outlive it.
  DataRunEventSink sink = [&](std::string json) {
    sent.push_back(std::move(json));
    return true;
  };
  for (const auto& event : {started, rows, finished}) EXPECT_TRUE(send_data_run_event(sink, event));
  // The checks below index the list, so they must not run with fewer than three texts.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[0].starts_with(R"({"type":"started","run_id":"0f8e6c2a-)")) << sent[0];
  EXPECT_NE(sent[0].find(R"("columns":[{"request_id":"r1","name":"List","method":"GET","folder_path":null},)"),
            std::string::npos);
  EXPECT_TRUE(sent[0].ends_with(R"("total_rows":3,"started_at":"2026-12-28T03:00:00.123456700+00:00"})"));
  EXPECT_TRUE(sent[1].starts_with(R"({"type":"rows","run_id":"0f8e6c2a-8d5b-4c5e-9a61-0d7c2f3b4a10","rows":[{"index":0,)"));
  // The bracket and comma before the key show that the progress follows directly after the end of
  // the row list.
  EXPECT_NE(sent[1].find(R"(],"progress":{"rows_done":2,)"), std::string::npos);
  EXPECT_TRUE(sent[2].starts_with(R"({"type":"finished","run_id":"0f8e6c2a-8d5b-4c5e-9a61-0d7c2f3b4a10","summary":{)"));
  // A stored run's `finished` is its three members and no more.
  EXPECT_TRUE(sent[2].ends_with(R"("tests_truncated":false}})")) << sent[2];
  EXPECT_EQ(sent[2].find("record_error"), std::string::npos);
  // A run whose record could not be stored says why in its `finished`.
  const DataRunEvent unstored =
      DataRunFinishedEvent{record.run_id, record.summary, record.stats, "Storage error: database is locked"};
  // The reason is the last key of the event, after the summary and the statistics.
  EXPECT_TRUE(data_run_json(unstored).ends_with(R"("record_error":"Storage error: database is locked"})"));
  // The text writer and the channel's writer are one: what the generic writer gives.
  EXPECT_EQ(sent[1], data_run_json(rows));

  // A sink that takes nothing. Its false must come back to the caller as an error of kind Internal
  // and not be dropped.
  DataRunEventSink closed = [](std::string) { return false; };
  auto refused = send_data_run_event(closed, finished);
  // Asserted first, because the error can be read only when the result holds one.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::Internal);
}

}  // namespace
}  // namespace corvanite
