// The real commands through the dispatcher (command_replies_fixture.h): datasets loaded
// from a file and parsed from pasted text, and the run history.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_save.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Datasets enter by two routes, a file and pasted text, and both end up in the same engine-held
// set. The set's size is checked before and after the failing calls.
TEST_F(CommandRepliesTest, DataRunFamily) {
  const std::string file = (dir / "people.csv").string();
  // The temporary stream is destroyed at the end of the statement, which flushes the file before
  // it is loaded. The text uses ";" as separator and has a line break inside quotes, so a reader
  // that split on lines first would find three rows instead of two.
  std::ofstream(file, std::ios::binary) << "id;name\n1;Ada\n2;\"Grace\nHopper\"\n";
  auto loaded = call("data_dataset_load", {{"path", file}});
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  const std::string id = loaded["ok"]["dataset_id"].get<std::string>();
  // 36 characters is the length of a UUID in text form. The id differs from load to load, so it is
  // replaced by "ID" to let the rest be compared whole.
  EXPECT_EQ(id.size(), 36u);
  loaded["ok"]["dataset_id"] = "ID";
  EXPECT_EQ(loaded["ok"], json::parse(R"({"dataset_id":"ID","source":"people.csv","format":"csv",)"
                                      R"("columns":["id","name"],"rows":[["1","Ada"],["2","Grace\nHopper"]],)"
                                      R"("row_count":2,"preview_truncated":false})"));
  // "auto" settles on json for this text. The object contributes its key "a" as a column and the
  // bare 2 goes under "value", which gives two columns from mixed items.
  auto pasted = call("data_dataset_parse", {{"text", "[{\"a\":1},2]"}, {"format", "auto"}});
  ASSERT_TRUE(pasted.contains("ok")) << pasted.dump();
  EXPECT_EQ(pasted["ok"]["source"], "Pasted data");
  EXPECT_EQ(pasted["ok"]["format"], "json");
  EXPECT_EQ(pasted["ok"]["columns"], json::parse(R"(["a","value"])"));
  // One dataset from the file and one from the paste: the second did not replace the first.
  EXPECT_EQ(engine.data_runs->datasets.ids().size(), 2u);

  // The path is built beforehand because the error message has to quote it exactly.
  const std::string missing = (dir / "missing.csv").string();
  // Three kinds of failure are kept apart: text that holds no usable data is InvalidConfig, an
  // unreadable file is StorageError, and a missing or unknown format is refused. The format has no
  // default: leaving it out is refused even though "auto" exists.
  const ReplyCase cases[] = {
      {"data_dataset_parse", {{"text", "a,b\n"}, {"format", "csv"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The data has a header but no rows."}})")},
      {"data_dataset_parse", {{"text", "   "}, {"format", "json"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The data is empty. Paste CSV with a header line, or a JSON array."}})")},
      {"data_dataset_load", {{"path", missing}},
       json({{"error", {{"kind", "StorageError"},
                        {"message", "Could not read '" + missing + "': No such file or directory (os error 2)"}}}})},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", "CSV"}},
       json({{"refused", "invalid args `format` for command `data_dataset_parse`: unknown variant `CSV`, expected "
                         "one of `auto`, `csv`, `json`"}})},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", "tsv"}}, "refused"},
      {"data_dataset_parse", {{"text", "a\n1"}, {"format", ""}}, "refused"},
      {"data_dataset_parse", {{"text", "a\n1"}},
       json({{"refused", "invalid args `format` for command `data_dataset_parse`: command data_dataset_parse missing "
                         "required key format"}})},
      {"data_dataset_load", json::object(), "refused"},
  };
  expect_replies(cases);
  // Nothing was kept by the failures and refusals.
  EXPECT_EQ(engine.data_runs->datasets.ids().size(), 2u);
}

//! A finished run of `collection_id` that started `second` seconds after 03:00:00.
DataRunRecord history_run(const std::string& run_id, const std::string& collection_id, int second) {
  // The record describes one iteration with one failing request, and its counts and times agree
  // with that, so it looks like a real stopped run. Callers vary the ids and the start time and
  // may change fields afterwards.
  DataRunRecord r;
  r.run_id = run_id;
  r.collection_id = collection_id;
  r.collection_name = "Shop";
  r.scope_label = "Shop / API";
  r.environment_name = "No environment";
  r.config.collection_id = collection_id;
  r.config.folder_path = "api";
  r.columns = {DataRunColumn{"req-1", "Get user", "GET", "api"}};
  DataRunCell cell;
  cell.outcome = CellOutcome::Fail;
  cell.status_code = 500;
  cell.duration_ms = 2.0;
  cell.summary = "FAIL (500)";
  cell.error = "The server answered 500 Internal Server Error.";
  cell.url = "http://127.0.0.1:8080/users";
  // NextRequest is given with an empty value inside, so this state has to survive being stored and
  // read back too.
  cell.next_request = NextRequest{std::nullopt};
  // These values are positional, so their order must follow the declaration of DataRunRow; two
  // neighbours of the same type could be swapped without a compile error.
  r.rows = {DataRunRow{0, "Iteration 1", CellOutcome::Fail, {cell}, 2.0, std::nullopt}};
  // With a single timed run of 2.0 ms, the average, minimum and maximum are all 2.0.
  r.stats.requests = {RequestStat{.column = 0, .request_id = "req-1", .name = "Get user", .method = "GET",
                                  .folder_path = "api", .runs = 1, .failed = 1, .timed_runs = 1, .avg_ms = 2.0,
                                  .min_ms = 2.0, .max_ms = 2.0}};
  r.stats.tests = {TestStat{0, "status", 0, 1, 0, "expected 500", 0}};
  r.summary.run_id = run_id;
  r.summary.status = DataRunStatus::Stopped;
  r.summary.total_rows = 1;
  r.summary.progress = DataRunProgress{1, 0, 1, 1, 0, 1, 0, 0, 1, 20.5, 2.0, 0};
  // The second is padded to two digits, so 4 becomes "03:00:04" and the texts sort in the same
  // order as the times. Values have to stay within 0 to 59 to form a valid time.
  r.summary.started_at = fmt::format("2026-12-28T03:00:{:02}+00:00", second);
  // This time has a fraction and the start time has none, so both spellings pass through storage.
  r.summary.finished_at = "2026-12-28T03:01:00.5+00:00";
  // The curly quotes take several bytes each in UTF-8, so the exact comparison of stored records
  // also covers text beyond ASCII.
  r.summary.message = "Stopped at iteration 1: “Get user” did not pass (1 of 1 iterations run).";
  return r;
}

// Keeps the order of the reply, so comparing the result also checks the sorting. A reply without
// "ok" gives an empty list, which is why a caller that may expect an empty answer asserts "ok"
// first.
std::vector<std::string> run_ids_of(const json& reply) {
  std::vector<std::string> ids;
  if (!reply.contains("ok")) return ids;
  for (const auto& item : reply["ok"]) ids.push_back(item["run_id"].get<std::string>());
  return ids;
}

// An empty history is an ordinary answer: the list is empty and clearing reports 0, the number of
// runs removed.
TEST_F(CommandRepliesTest, DataRunHistoryFamily) {
  EXPECT_EQ(call("data_run_history", {{"limit", 10}}), json::parse(R"({"ok":[]})"));
  EXPECT_EQ(call("data_run_clear_history", json::object()), json::parse(R"({"ok":0})"));
  // In each id the letter stands for the collection and the digit is the start second. "e-4" has
  // an empty collection id, which the filter cases below tell apart from having no filter.
  const std::vector<DataRunRecord> runs{history_run("a-1", "a", 1), history_run("b-2", "b", 2),
                                        history_run("a-3", "a", 3), history_run("e-4", "", 4),
                                        history_run("b-5", "b", 5)};
  for (const auto& run : runs) ASSERT_TRUE(store_data_run(engine.storage, run));

  struct ListCase {
    json args;
    std::vector<std::string> expected;
  };
  // The newest run comes first. A null collectionId means the same as leaving it out, while an
  // empty string is a real filter that finds "e-4" alone. A limit of 0 still returns one run,
  // "b-5", and an unknown collection gives an empty list instead of an error.
  for (const auto& c : std::vector<ListCase>{{{{"limit", 10}}, {"b-5", "e-4", "a-3", "b-2", "a-1"}},
                                             {{{"collectionId", nullptr}, {"limit", 10}}, {"b-5", "e-4", "a-3", "b-2", "a-1"}},
                                             {{{"limit", 0}}, {"b-5"}},
                                             {{{"limit", 3}}, {"b-5", "e-4", "a-3"}},
                                             {{{"collectionId", "a"}, {"limit", 10}}, {"a-3", "a-1"}},
                                             {{{"collectionId", ""}, {"limit", 10}}, {"e-4"}},
                                             {{{"collectionId", "nobody"}, {"limit", 10}}, {}}}) {
    // The loop shares its assertions, so the arguments are attached to any failure to show which
    // case it was.
    SCOPED_TRACE(c.args.dump());
    const json reply = call("data_run_history", c.args);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(run_ids_of(reply), c.expected);
  }
  // The list line is the record's, every field in its order.
  EXPECT_EQ(call("data_run_history", {{"collectionId", "a"}, {"limit", 1}})["ok"][0],
            json::parse(data_run_json(make_data_run_list_item(runs[2]))));
  // The record comes back as stored, written compact.
  const auto record = dispatch("data_run_record", {{"runId", "b-2"}});
  // The reply is taken from dispatch so that its value can be compared as text. That is stricter
  // than comparing parsed values: field order and the way numbers are written must match as well.
  ASSERT_TRUE(std::holds_alternative<JsonReply>(record));
  EXPECT_EQ(std::get<JsonReply>(record).value.dump(), data_run_json(runs[1]));
  EXPECT_EQ(call("data_run_record", {{"runId", "a-3"}})["ok"], json::parse(data_run_json(runs[2])));
  // Its rows also come by pages out of the same stored record; the page of offset 0 carries
  // the record without its rows.
  DataRunRecord head = runs[1];
  // The expected page carries the rows separately, so the copy of the record is emptied of them
  // first.
  head.rows.clear();
  // A limit of 50 is larger than the single stored row, so the page holds what there is, with a
  // total of 1.
  const auto page = dispatch("data_run_rows", {{"runId", "b-2"}, {"offset", 0}, {"limit", 50}});
  ASSERT_TRUE(std::holds_alternative<JsonReply>(page));
  EXPECT_EQ(std::get<JsonReply>(page).value.dump(), data_run_json(DataRunRowsPage{0, 1, runs[1].rows, head}));
  // Offset 1 is just past the last row: the page is empty but still succeeds and reports the
  // total. The record comes with offset 0, so here it is null.
  EXPECT_EQ(call("data_run_rows", {{"runId", "b-2"}, {"offset", 1}, {"limit", 50}}),
            json::parse(R"({"ok":{"offset":1,"total":1,"rows":[],"record":null}})"));

  // A damaged list line leaves that run out; a record without a field fails by name and
  // place while the run is still listed.
  exec_sql("UPDATE collection_runs SET summary_json = '{}' WHERE id = 'b-5'");
  // Cutting one field out of the text leaves valid JSON that no longer forms a complete record.
  // The pattern matches because records are stored compact, without a space after the colon. The
  // list line of this run is not touched.
  exec_sql("UPDATE collection_runs SET record_json = replace(record_json, '\"rows_truncated\":false,', '') "
           "WHERE id = 'a-3'");
  // "b-5" drops out because its list line is damaged, while "a-3" stays because its damage is in
  // the record, which listing does not need.
  EXPECT_EQ(run_ids_of(call("data_run_history", {{"limit", 10}})),
            (std::vector<std::string>{"e-4", "a-3", "b-2", "a-1"}));
  const json broken = call("data_run_record", {{"runId", "a-3"}});
  ASSERT_TRUE(broken.contains("error")) << broken.dump();
  EXPECT_EQ(broken["error"]["kind"], "SerializationError");
  // The column depends on the length of the record, so the check stops before it. The line is 1
  // because the compact text has no line breaks.
  EXPECT_TRUE(broken["error"]["message"].get<std::string>().starts_with(
      "missing field `rows_truncated` at line 1 column "))
      << broken.dump();

  const json gone = json::parse(R"({"error":{"kind":"NotFound","message":"This run is not in the run history any more."}})");
  // The rows run in order against the same history. Deleting "b-2" answers true once and false the
  // second time, and after that its record and rows are gone. Clearing collection "a" removes
  // "a-1" and "a-3", hence 2, including the run whose record cannot be read; repeating it gives 0.
  // The rows about "b-5" fail on their arguments, so its damaged line plays no part.
  const ReplyCase cases[] = {
      {"data_run_record", {{"runId", "never-stored"}}, gone},
      {"data_run_rows", {{"runId", "never-stored"}, {"offset", 0}, {"limit", 10}}, gone},
      {"data_run_rows", {{"runId", "b-5"}, {"offset", -1}, {"limit", 10}}, "refused"},
      {"data_run_rows", {{"runId", "b-5"}, {"offset", 0}}, "refused"},
      {"data_run_delete", {{"runId", "b-2"}}, json::parse(R"({"ok":true})")},
      {"data_run_delete", {{"runId", "b-2"}}, json::parse(R"({"ok":false})")},
      {"data_run_record", {{"runId", "b-2"}}, gone},
      {"data_run_rows", {{"runId", "b-2"}, {"offset", 0}, {"limit", 10}}, gone},
      {"data_run_clear_history", {{"collectionId", "a"}}, json::parse(R"({"ok":2})")},
      {"data_run_clear_history", {{"collectionId", "a"}}, json::parse(R"({"ok":0})")},
      {"data_run_history", json::object(),
       json({{"refused", "invalid args `limit` for command `data_run_history`: command data_run_history missing "
                         "required key limit"}})},
      {"data_run_history", {{"limit", -1}}, "refused"},
      {"data_run_history", {{"collectionId", 7}, {"limit", 1}}, "refused"},
      {"data_run_record", json::object(), "refused"},
      {"data_run_record", {{"runId", nullptr}}, "refused"},
      {"data_run_delete", json::object(), "refused"},
  };
  expect_replies(cases);
  // Of the five runs "b-2", "a-1" and "a-3" have been removed, and "b-5" is stored but cannot be
  // listed, which leaves "e-4".
  EXPECT_EQ(run_ids_of(call("data_run_history", {{"limit", 10}})), (std::vector<std::string>{"e-4"}));
  // The run with the damaged list line is not listed but still stored: it goes too.
  EXPECT_EQ(call("data_run_clear_history", json::object()), json::parse(R"({"ok":2})"));
  EXPECT_EQ(call("data_run_history", {{"limit", 10}}), json::parse(R"({"ok":[]})"));
}

// A stored run is written out in three formats, then the calls that must not leave a file behind
// are tried. The run is put straight into storage, since an export needs just the stored record
// and no live run.
TEST_F(CommandRepliesTest, DataRunExportFamily) {
  DataRunRecord run = history_run("x-1", "a", 1);
  run.dataset_source = "people.csv";
  // history_run leaves this flag false, so setting it shows that the export carries the run's own
  // value and not a default.
  run.rows_truncated = true;
  ASSERT_TRUE(store_data_run(engine.storage, run));
  const auto file = [&](const std::string& name) { return (dir / name).string(); };

  // JSON: python3 reads back exactly the record the history gives, nulls included; the
  // text opens with "{" and the run id, and ends with the closing brace.
  EXPECT_EQ(call("data_run_export", {{"runId", "x-1"}, {"format", "json"}, {"path", file("run.json")}}),
            json::parse(R"({"ok":null})"));
  // The export is indented by two spaces, unlike the compact text in the history, so the two are
  // compared as parsed values further down and not as bytes.
  const std::string text = testing::read_file_bytes(file("run.json"));
  EXPECT_TRUE(text.starts_with("{\n  \"run_id\": \"x-1\",\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("}"));
  // A separate JSON reader checks that the file is valid for other programs too, not just for the
  // library that wrote it. The path is quoted because the command goes through a shell.
  const json reread = json::parse(testing::shell_output(
      "/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' " +
      testing::shell_quote(file("run.json"))));
  EXPECT_EQ(reread, call("data_run_record", {{"runId", "x-1"}})["ok"]);
  // The step was built without tests, and they are written as an empty array rather than null; a
  // note that is not there is written as null instead of being left out.
  EXPECT_TRUE(reread["rows"][0]["steps"][0]["tests"].is_array());
  EXPECT_TRUE(reread["rows"][0]["note"].is_null());
  EXPECT_EQ(reread["rows_truncated"], true);

  // JUnit and HTML land whole; an existing file is replaced, not appended to.
  std::ofstream(file("run.xml")) << std::string(100000, 'x');
  EXPECT_EQ(call("data_run_export", {{"runId", "x-1"}, {"format", "junit"}, {"path", file("run.xml")}}),
            json::parse(R"({"ok":null})"));
  // The file held 100000 filler characters, far more than the report needs. Had the writer
  // overwritten the start without cutting the file, the filler would follow the closing tag and
  // the search for a run of "x" would find it.
  const std::string junit = testing::read_file_bytes(file("run.xml"));
  EXPECT_TRUE(junit.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"Shop / API\"")) << junit;
  EXPECT_EQ(junit.find('x' + std::string("xxxxxxxx")), std::string::npos);
  EXPECT_EQ(call("data_run_export", {{"runId", "x-1"}, {"format", "html"}, {"path", file("run.html")}}),
            json::parse(R"({"ok":null})"));
  EXPECT_TRUE(testing::read_file_bytes(file("run.html")).starts_with("<!doctype html>"));

  // The missing folder is not created on demand. The full path is kept in a variable because the
  // error message quotes it.
  const std::string missing_folder = file("no/such/folder/run.xml");
  // The rows fail at different points: the run is not found, the file cannot be opened, or the
  // format is refused. "xml" is no format name even though junit writes XML.
  const ReplyCase cases[] = {
      {"data_run_export", {{"runId", "never-stored"}, {"format", "json"}, {"path", file("never.json")}},
       json::parse(R"({"error":{"kind":"NotFound","message":"This run is not in the run history any more."}})")},
      {"data_run_export", {{"runId", "x-1"}, {"format", "junit"}, {"path", missing_folder}},
       json({{"error", {{"kind", "StorageError"},
                        {"message", "Could not write '" + missing_folder + "': No such file or directory"}}}})},
      {"data_run_export", {{"runId", "x-1"}, {"format", "xml"}, {"path", file("refused.xml")}},
       json({{"refused", "invalid args `format` for command `data_run_export`: unknown variant `xml`, expected one of "
                         "`json`, `junit`, `html`"}})},
      {"data_run_export", {{"runId", "x-1"}, {"path", file("refused.xml")}}, "refused"},
  };
  expect_replies(cases);
  // A failed export must not leave an empty file. "no" is the first part of the missing folder's
  // path, so its absence shows that no directories were made on the way.
  for (const char* name : {"never.json", "refused.xml", "no"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  // A pruned or deleted run is gone for the export too.
  ASSERT_TRUE(call("data_run_delete", {{"runId", "x-1"}})["ok"].get<bool>());
  // The record is looked up before the file is created, so a deleted run leaves nothing at the
  // target path.
  EXPECT_EQ(call("data_run_export", {{"runId", "x-1"}, {"format", "html"}, {"path", file("gone.html")}})["error"]["kind"],
            "NotFound");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.html"));
}

// Run history refers to a collection by id alone. Removing the collection leaves its runs in
// place, and they can still be filtered by the old id and opened.
TEST_F(CommandRepliesTest, DataRunsOutliveTheirCollection) {
  auto created = call("create_collection", {{"name", "Outlived"}, {"format", "yaml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string collection_id = created["ok"]["id"].get<std::string>();
  // The real id of the new collection goes into the record; with a made-up id the removal below
  // would have nothing to do with this run.
  ASSERT_TRUE(store_data_run(engine.storage, history_run("run-1", collection_id, 1)));
  auto removed = call("remove_collection", {{"collectionId", collection_id}});
  ASSERT_TRUE(removed.contains("ok")) << removed.dump();
  EXPECT_EQ(run_ids_of(call("data_run_history", {{"collectionId", collection_id}, {"limit", 5}})),
            std::vector<std::string>{"run-1"});
  EXPECT_TRUE(call("data_run_record", {{"runId", "run-1"}}).contains("ok"));
}

// Runs real requests against the local test server: the first run is started through the engine so
// that its end can be awaited, the second through the command. The details of a step are checked
// on the first, the stored history on the second.
TEST_F(CommandRepliesTest, DataRunControlFamily) {
  // The port is taken from the server and put into the request's address, so the test does not
  // depend on a fixed one.
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  auto collection = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Runs",
                                                   std::nullopt, CollectionFormat::Yaml);
  ASSERT_TRUE(collection) << collection.error().message;
  RequestTabState tab = new_request_tab("tab-run", "Ping");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", port);
  // The request is saved through the engine's own storage and collection list, which the commands
  // use as well, so the runs below find it by the collection id.
  ASSERT_TRUE(save_request_in_collection(engine.storage, *engine.collections, collection->id, std::nullopt, tab,
                                         std::nullopt));

  // A run started through the engine, to read its drill-down through the commands.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  DataRunConfig config;
  config.collection_id = collection->id;
  // The end of the run is recognised by the start of the event text, which relies on "type" being
  // its first field. Once set, `finished` stays true, so a later event cannot undo it.
  auto started = start_data_run(engine, config, [&](std::string text) {
    std::lock_guard lock(mutex);
    finished = finished || text.starts_with("{\"type\":\"finished\"");
    changed.notify_all();
    return true;
  });
  ASSERT_TRUE(started) << started.error().message;
  {
    // The predicate is checked before sleeping, so a run that ended before this point is not
    // missed. The inner block releases the lock before the commands are called.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
  }
  const std::string run_id = *started;
  // Row and step count from 0 while the label counts from 1, so row 0 is "Iteration 1". The same
  // two numbers end the execution id, giving "data-run:", the run id and ":0:0".
  const json cell = call("data_run_cell", {{"runId", run_id}, {"row", 0}, {"step", 0}});
  ASSERT_TRUE(cell.contains("ok")) << cell.dump();
  EXPECT_EQ(cell["ok"]["request_name"], "Ping");
  EXPECT_EQ(cell["ok"]["row_label"], "Iteration 1");
  EXPECT_EQ(cell["ok"]["status_code"], 200);
  EXPECT_EQ(cell["ok"]["execution_id"], "data-run:" + run_id + ":0:0");

  // This answer means the run is known but has no such row or step. An unknown run gets the other
  // message, about details no longer held in memory.
  const json not_run = json::parse(R"({"error":{"kind":"NotFound","message":"This request did not run."}})");
  const json gone = json::parse(
      R"({"error":{"kind":"NotFound","message":"The request details of this run are no longer in memory (only the last 3 runs keep them). Run it again to inspect them."}})");
  // The collection has one request and the run had one iteration, so row 1 and step 1 are both
  // just outside it. Cancelling a finished or unknown run answers false and is not an error. For a
  // start, an unknown collection is NotFound, while a config without collection_id cannot be read
  // and is refused.
  const ReplyCase cases[] = {
      {"data_run_cell", {{"runId", run_id}, {"row", 1}, {"step", 0}}, not_run},
      {"data_run_cell", {{"runId", run_id}, {"row", 0}, {"step", 1}}, not_run},
      {"data_run_cell", {{"runId", "no-such-run"}, {"row", 0}, {"step", 0}}, gone},
      {"data_run_cell", {{"runId", run_id}, {"row", -1}, {"step", 0}}, "refused"},
      {"data_run_cell", {{"runId", run_id}, {"row", 0}}, "refused"},
      {"data_run_cancel", {{"runId", run_id}}, json::parse(R"({"ok":false})")},
      {"data_run_cancel", {{"runId", "no-such-run"}}, json::parse(R"({"ok":false})")},
      {"data_run_cancel", json::object(), "refused"},
      {"data_run_start", {{"config", {{"collection_id", "no-such-collection"}}}, {"onEvent", "__CHANNEL__:1"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"The collection no longer exists."}})")},
      {"data_run_start", {{"config", {{"collection_id", collection->id}}}, {"onEvent", 5}}, "refused"},
      {"data_run_start", {{"config", {{"iterations", 2}}}, {"onEvent", "__CHANNEL__:1"}}, "refused"},
  };
  expect_replies(cases);

  // A run started through the command answers with its id and lands in the history; a
  // channel whose page is gone loses the events, not the run.
  const json run = call("data_run_start", {{"config", {{"collection_id", collection->id}, {"iterations", 2}}},
                                           {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(run.contains("ok")) << run.dump();
  const std::string second = run["ok"].get<std::string>();
  EXPECT_EQ(second.size(), 36u);
  // The start command answers with the id without waiting for the end, so the test asks until the
  // record can be read. Going on at once could find no record yet.
  ASSERT_TRUE(testing::poll_until([&] {
    return call("data_run_record", {{"runId", second}}).contains("ok");
  }, std::chrono::seconds(60)));
  const json record = call("data_run_record", {{"runId", second}});
  // No dataset is given, so the number of rows comes from `iterations`: 2 asked for, 2 done.
  EXPECT_EQ(record["ok"]["summary"]["progress"]["rows_done"], 2);
  // The record is already in the history, so the run is over and there is nothing left to cancel.
  EXPECT_EQ(call("data_run_cancel", {{"runId", second}}), json::parse(R"({"ok":false})"));
  // The server is stopped last, once both runs have ended, because their requests need it.
  stop_debug_server(*local_server(engine, kTestServerId));
}

}  // namespace
}  // namespace corvanite::desktop
