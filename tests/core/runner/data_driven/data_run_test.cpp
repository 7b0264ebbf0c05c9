// Data runs end to end against the built-in test server, over collections written to disk
// by the collection store: the start's checks and labels, the events of a run, the
// setNextRequest cases, stop on failure, cancels (in a pause, in a request, before the
// run's first step, at the engine's shutdown), batching, the record in the history and
// the drill-down of the latest runs.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_edits.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/secret_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/written_secrets.h"

namespace corvanite {
namespace {

using json = nlohmann::json;

TEST(DataRunLabels, ScopeLabelNamesEachFolder) {
  CollectionSummary shop;
  shop.name = "Shop";
  // The label looks a folder up by its relative path and shows its name, so the two are set apart
  // here: "API" for "api", " Users " with blanks to trim, and a name of blanks only.
  const auto folder = [](std::string name, std::string path) {
    CollectionFolder f;
    f.name = std::move(name);
    f.relative_path = std::move(path);
    return f;
  };
  shop.folders = {folder("API", "api"), folder(" Users ", "api/users"), folder("   ", "blank")};
  struct Case {
    std::optional<std::string> folder;
    std::string label;
  };
  // Slashes at the ends do not count, and each part of the path is looked up by the path down to
  // it. "api/orders" finds "api" and shows "API", finds nothing for "api/orders" and shows the
  // part itself, "orders". A name of blanks falls back to the path's part in the same way.
  for (const auto& c : std::vector<Case>{{std::nullopt, "Shop"},
                                         {"", "Shop"},
                                         {"//", "Shop"},
                                         {"api", "Shop / API"},
                                         {"api/users", "Shop / API / Users"},
                                         {"/api/users/", "Shop / API / Users"},
                                         {"blank", "Shop / blank"},
                                         {"api/orders", "Shop / API / orders"},
                                         {"gone", "Shop / gone"}}) {
    EXPECT_EQ(data_run_scope_label(shop, c.folder), c.label) << c.folder.value_or("(none)");
  }
}

TEST(DataRunLabels, RowLabelFromTheFirstValue) {
  struct Case {
    std::vector<std::string> row;
    bool has_columns;
    std::uint32_t index;
    std::string label;
  };
  // Ten characters over the 60 that a label keeps.
  const std::string seventy(70, 'a');
  const std::string accents = std::string(61, 'x') + "\u00e9";
  // The cut counts characters, not bytes: 59 y and two accented letters are 61 characters, so the
  // first accented letter is kept whole and the ellipsis follows. A blank or missing value falls
  // back to the number counted from 1, index 4 giving "Row 5"; without columns the word is
  // "Iteration". The blanks around "Ada" stay, since trimming only decides whether a value is
  // blank.
  for (const auto& c : std::vector<Case>{{{"Ada", "x"}, true, 0, "Ada"},
                                         {{seventy}, true, 0, std::string(60, 'a') + "\u2026"},
                                         {{std::string(60, 'b')}, true, 0, std::string(60, 'b')},
                                         {{"   "}, true, 4, "Row 5"},
                                         {{""}, true, 0, "Row 1"},
                                         {{}, true, 1, "Row 2"},
                                         {{}, false, 2, "Iteration 3"},
                                         {{std::string(59, 'y') + "\u00e9\u00e9"}, true, 0,
                                          std::string(59, 'y') + "\u00e9\u2026"},
                                         {{" Ada "}, true, 0, " Ada "}}) {
    EXPECT_EQ(data_run_row_label(c.row, c.has_columns, c.index), c.label);
  }
}

TEST(DataRunLabels, RunsWithoutDataMakeOneToAHundredThousandIterations) {
  struct Case {
    std::uint32_t iterations;
    std::size_t rows;
  };
  // The number is brought into 1 to 100000 rather than refused: 0 gives one row and 250000 gives
  // 100000.
  for (const auto& c : std::vector<Case>{{0, 1}, {1, 1}, {7, 7}, {100000, 100000}, {250000, 100000}}) {
    const Dataset dataset = no_data_dataset(c.iterations);
    EXPECT_EQ(dataset.rows.size(), c.rows) << c.iterations;
    EXPECT_TRUE(dataset.columns.empty());
    EXPECT_EQ(dataset.source, "No data");
  }
}

//! The events of one run, as the sink got them. The sink shares the log's state, so a
//! run that outlives a failed wait still writes somewhere that exists.
class EventLog {
 public:
  // The function returned holds its own reference to the state, not to the log, so it may be
  // called after the EventLog is gone. The run calls it from another thread than the test's, hence
  // the lock around the vector.
  DataRunEventSink sink() {
    return [state = state_](std::string text) {
      std::lock_guard lock(state->mutex);
      // A text that is not valid JSON makes parse throw here, so every event is also checked for
      // being JSON.
      state->events.push_back(json::parse(text));
      state->changed.notify_all();
      return true;
    };
  }
  //! Waits (at most 120 s) for the `finished` event; then every event.
  std::vector<json> until_finished() {
    std::unique_lock lock(state_->mutex);
    // The wait looks at the last event only, so it depends on `finished` being the last one a run
    // sends. The predicate is tested before waiting, so a run that has already ended returns at
    // once.
    const bool finished = state_->changed.wait_for(lock, std::chrono::seconds(120), [this] {
      return !state_->events.empty() && state_->events.back()["type"] == "finished";
    });
    EXPECT_TRUE(finished) << "the run did not finish";
    // Returned after a time-out too, with whatever has come by then. The failure above does not
    // end the test, and the list may be empty, so callers check it before they use front() or
    // back().
    return state_->events;
  }
  // What has come so far, without waiting; for tests that expect no event, or that know the run
  // has ended.
  std::vector<json> snapshot() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

//! Every row of the `rows` events, in order.
std::vector<json> streamed_rows(const std::vector<json>& events) {
  // Joins the batches back together, because how many rows share one event depends on timing.
  // Tests can then index rows by iteration.
  std::vector<json> rows;
  for (const auto& event : events) {
    if (event["type"] != "rows") continue;
    for (const auto& row : event["rows"]) rows.push_back(row);
  }
  return rows;
}

// Each test has its own engine, a running test server and an empty YAML collection "Shop" in the
// engine's workspace. Tests add their requests with add_request, their data with keep_csv, and
// then start a run from config().
class DataRun : public testing::EngineFixture {
 protected:
  DataRun() {
    // Started before any request is saved, as the port goes into the URLs that debug_url builds.
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
    auto created = create_collection_in_workspace(engine.storage, *engine.collections, engine.data_dir, "Shop",
                                                  std::nullopt, CollectionFormat::Yaml);
    // Throws because gtest's ASSERT macros cannot be used in a constructor; gtest reports the
    // exception as a failure of the test.
    if (!created) throw std::runtime_error(created.error().message);
    collection_id_ = created->id;
  }
  ~DataRun() override { stop_debug_server(*local_server(engine, kTestServerId)); }
  // The environment variable and the build's macro share one name: the macro gives the path of the
  // script host, and the 1 replaces a value that the shell may already have set. Requests with
  // scripts depend on it.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  std::string debug_url(const std::string& rest) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/__debug/" + rest;
  }
  //! Saves a request in the collection and returns its id.
  std::string add_request(const std::string& name, const std::string& url, const std::string& test_script = "",
                          std::optional<std::string> folder = std::nullopt,
                          RequestProtocol protocol = RequestProtocol::Http, const std::string& pre_request_script = "") {
    // A new tab is saved with no request id, so each call makes another request and never
    // overwrites one.
    RequestTabState tab = new_request_tab("tab-new", name);
    tab.url = url;
    tab.test_script = test_script;
    tab.pre_request_script = pre_request_script;
    tab.protocol = protocol;
    // The view points into `folder`, a parameter of this function, so it stays valid through the
    // save.
    std::optional<std::string_view> folder_view;
    if (folder) folder_view = *folder;
    auto saved = save_request_in_collection(engine.storage, *engine.collections, collection_id_, std::nullopt, tab,
                                            folder_view);
    if (!saved) throw std::runtime_error(saved.error().message);
    // The save returns the collection and not the new id, so the request is found again by name.
    // Names must be unique within a test, or the id of the first one with that name comes back.
    for (const auto& request : saved->requests) {
      if (request.name == name) return request.id;
    }
    throw std::runtime_error("the saved request is not listed");
  }
  // Keeps the text in the engine's own dataset store, where start_data_run looks it up by the id
  // returned here.
  std::string keep_csv(const std::string& text) {
    auto kept = parse_and_keep_dataset(engine.data_runs->datasets, text, DatasetFormat::Csv);
    if (!kept) throw std::runtime_error(kept.error().message);
    return kept->dataset_id;
  }
  // The smallest configuration that runs: the whole collection with everything else at its
  // defaults. Tests change only what they are about.
  DataRunConfig config() const {
    DataRunConfig c;
    c.collection_id = collection_id_;
    return c;
  }
  //! Runs to the end; the events.
  std::vector<json> run(const DataRunConfig& c, std::string* run_id = nullptr) {
    // A start that is refused gives an empty list and a failed expectation, which is why tests
    // check the size before they use front(). `run_id` is written only when the run has started.
    EventLog log;
    auto started = start_data_run(engine, c, log.sink());
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return {};
    if (run_id) *run_id = *started;
    return log.until_finished();
  }

  std::uint16_t port_ = 0;
  std::string collection_id_;
};

// A record the database refuses for a reason of its own (not a hold) is not tried again:
// the run ends as it ran, and its `finished` says why it is not in the history.
TEST_F(DataRun, ARecordThatCannotBeStoredIsToldInFinished) {
  add_request("Get", debug_url("fast-ok"));
  exec_sql("CREATE TRIGGER refuse_runs BEFORE INSERT ON collection_runs BEGIN SELECT RAISE(ABORT, 'runs refused'); END");
  std::string run_id;
  const auto events = run(config(), &run_id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["type"], "finished");
  // The failed store does not change how the run itself ended: the status stays "completed" and
  // the reason stands beside the summary, with the text that the trigger raised.
  EXPECT_EQ(events.back()["summary"]["status"], "completed");
  EXPECT_EQ(events.back()["record_error"], "Storage error: runs refused");
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->has_value());
}

TEST_F(DataRun, ThreeRowsOverTwoRequests) {
  // The script passes for any user that is not empty, so this step passes in all three rows, while
  // the second request fails by its 500 alone.
  const std::string first = add_request("Get user", debug_url("fast-ok?user={{user}}"),
                                        "pm.test('user', () => { if (pm.iterationData.get('user') === '') "
                                        "throw new Error('no user'); });");
  add_request("List orders", debug_url("fast-ok?status=500"));
  DataRunConfig c = config();
  c.dataset_id = keep_csv("user,plan\nada,pro\nbob,free\ncyd,pro\n");
  c.iterations = 9;  // a dataset decides the iterations
  std::string run_id;
  const auto events = run(c, &run_id);
  ASSERT_GE(events.size(), 3u);
  const json& started = events.front();
  EXPECT_EQ(started["type"], "started");
  EXPECT_EQ(started["run_id"], run_id);
  EXPECT_EQ(started["total_rows"], 3);
  EXPECT_EQ(started["collection_name"], "Shop");
  EXPECT_EQ(started["scope_label"], "Shop");
  EXPECT_EQ(started["dataset_source"], "Pasted data");
  ASSERT_EQ(started["columns"].size(), 2u);
  EXPECT_EQ(started["columns"][0]["request_id"], first);
  EXPECT_EQ(started["columns"][0]["method"], "GET");
  EXPECT_EQ(events.back()["type"], "finished");
  EXPECT_EQ(events.back()["summary"]["status"], "completed");
  EXPECT_EQ(events.back()["summary"]["message"], nullptr);
  EXPECT_FALSE(events.back().contains("record_error"));  // stored: its three members only
  EXPECT_EQ(events.back()["summary"]["progress"]["rows_done"], 3);
  // Three rows of two requests each. Failed requests count as sent.
  EXPECT_EQ(events.back()["summary"]["progress"]["requests_sent"], 6);
  const auto rows = streamed_rows(events);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The index counts iterations from 0 and has no gaps, though the rows may have come in several
    // events.
    EXPECT_EQ(rows[i]["index"], i);
    ASSERT_EQ(rows[i]["steps"].size(), 2u);
    EXPECT_EQ(rows[i]["steps"][0]["outcome"], "pass");
    EXPECT_EQ(rows[i]["steps"][1]["summary"], "FAIL (500)");
    EXPECT_EQ(rows[i]["steps"][1]["column"], 1);
    // One failing step is enough to make the whole row fail, even though the first step passed.
    EXPECT_EQ(rows[i]["outcome"], "fail");
  }
  EXPECT_EQ(rows[1]["label"], "bob");
  EXPECT_EQ(rows[1]["steps"][0]["url"], debug_url("fast-ok?user=bob"));
  // The history holds the run once `finished` is out.
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->rows.size(), 3u);
  EXPECT_FALSE((*record)->rows_truncated);
  // The configuration is recorded as it was given: 9 iterations, though the dataset made it 3.
  EXPECT_EQ((*record)->config.iterations, 9u);
  EXPECT_EQ((*record)->summary.status, DataRunStatus::Completed);
  // The summary sent to the sink and the one stored are the same, once both are parsed.
  EXPECT_EQ(json::parse(data_run_json((*record)->summary)), events.back()["summary"]);
  // The drill-down of each step, with its data.
  const auto detail = data_run_cell_detail(engine, run_id, 2, 0);
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->row_index, 2u);
  EXPECT_EQ(detail->row_label, "cyd");
  EXPECT_EQ(detail->variables, (std::vector<DataVariable>{{"user", "cyd"}, {"plan", "pro"}}));
  EXPECT_EQ(detail->execution_id, fmt::format("data-run:{}:2:0", run_id));
  // Three iterations have indexes 0 to 2 and two steps 0 and 1, so each of these asks for the
  // first place past the end.
  EXPECT_EQ(data_run_cell_detail(engine, run_id, 3, 0).error().message, "This request did not run.");
  EXPECT_EQ(data_run_cell_detail(engine, run_id, 0, 2).error().message, "This request did not run.");
}

// The run's record and its frames keep no secret its sends used: not in a failed send's
// message quoting the host or the URL a template placed (a long secret and a short one),
// nor in the summary cut from it, a failing assertion's name and message or a script's
// error; each still says what failed. The drill-down in memory keeps the texts as they came.
TEST_F(DataRun, TheRecordAndItsRowsKeepNoSecretTheSendsUsed) {
  const std::string api_key = "k7qm2vx9pl4st8wz1nb5cr3e";  // 24 bytes, a host name's letters
  const std::string short_key = "q9shortk3y";              // 10 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}, {"skey", short_key}}));
  // Names under .invalid never resolve, so both host requests fail in the DNS lookup, and the
  // failure's message quotes the host with the key in it.
  add_request("Far host", "http://{{apiKey}}.invalid/");
  add_request("Short host", "http://{{skey}}.invalid/");
  // The secret gets into the test's name and, through the failing comparison, into its message;
  // neither text passes through the URL or the answer.
  add_request("Checked", debug_url("fast-ok?k={{skey}}&a={{apiKey}}"),
              "pm.test('sent ' + pm.environment.get('apiKey'), () => "
              "pm.expect(pm.environment.get('apiKey') + '/' + pm.environment.get('skey')).to.eql('elsewhere'));");
  add_request("Thrown", debug_url("fast-ok?k={{skey}}"), "throw new Error('no ' + pm.environment.get('skey'));");
  add_request("Not a URL", "not a url {{skey}}");
  DataRunConfig c = config();
  c.iterations = 2;
  std::string run_id;
  const auto events = run(c, &run_id);
  ASSERT_FALSE(events.empty());
  const std::vector<std::string> secrets{api_key, short_key};
  // The whole event is searched as text, so a secret would be found in any field, the labels and
  // columns of `started` included.
  for (const json& event : events) EXPECT_TRUE(testing::holds_no_secret(event.dump(), secrets));

  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  ASSERT_EQ((*record)->rows.size(), 2u);
  // The requests run in the collection's order: each step is found by its request's name.
  const auto step_at = [&](const DataRunRow& row, const std::string& name) {
    for (std::uint32_t i = 0; i < row.steps.size(); ++i) {
      if ((*record)->columns.at(row.steps[i].column).name == name) return i;
    }
    throw std::runtime_error(name + " did not run");
  };
  const auto step_of = [&](const DataRunRow& row, const std::string& name) -> const DataRunCell& {
    return row.steps[step_at(row, name)];
  };
  for (const DataRunRow& row : (*record)->rows) {
    ASSERT_EQ(row.steps.size(), 5u);
    // The mask is eight asterisks for the 24-byte key and for the 10-byte one, so it does not show
    // how long the secret was.
    for (const std::string host : {"Far host", "Short host"}) {
      const DataRunCell& failed = step_of(row, host);
      EXPECT_EQ(failed.outcome, CellOutcome::Error);
      EXPECT_NE(failed.error.value_or("").find("DNS lookup failed for '********.invalid'"), std::string::npos)
          << failed.error.value_or("");
      // The summary is checked on its own because it is a separate text made from the error, and
      // it must carry the mask as well.
      EXPECT_NE(failed.summary.find("DNS lookup failed for '********.invalid'"), std::string::npos) << failed.summary;
    }
    const DataRunCell& checked = step_of(row, "Checked");
    EXPECT_EQ(checked.outcome, CellOutcome::Fail);
    ASSERT_EQ(checked.tests.size(), 1u);
    EXPECT_EQ(checked.tests[0].name, "sent ********");
    EXPECT_NE(checked.tests[0].error.value_or("").find("********/********"), std::string::npos)
        << checked.tests[0].error.value_or("");
    const DataRunCell& thrown = step_of(row, "Thrown");
    EXPECT_EQ(thrown.outcome, CellOutcome::Fail);
    // A script that throws counts as a failed step, not as an error of the send; the prefix says
    // which of the scripts it was.
    EXPECT_NE(thrown.error.value_or("").find("Test script: "), std::string::npos) << thrown.error.value_or("");
    EXPECT_NE(thrown.error.value_or("").find("no ********"), std::string::npos) << thrown.error.value_or("");
    const DataRunCell& invalid = step_of(row, "Not a URL");
    EXPECT_EQ(invalid.outcome, CellOutcome::Error);
    EXPECT_NE(invalid.error.value_or("").find("Invalid URL 'not a url ********'"), std::string::npos)
        << invalid.error.value_or("");
  }
  // All columns of the row are joined into one text, so the search covers the list line as well as
  // the record.
  const std::string stored =
      query_text("SELECT id || status || collection_id || started_at || summary_json || record_json "
                 "FROM collection_runs WHERE id = '" + run_id + "'");
  // Checked first so that the search below cannot pass merely because the text is empty or lacks
  // the errors.
  EXPECT_NE(stored.find("********.invalid"), std::string::npos) << stored;
  EXPECT_TRUE(testing::holds_no_secret(stored, secrets));

  const DataRunRow& second = (*record)->rows[1];
  // From here on the opposite is expected: the details in memory show the key itself, in the host
  // name, the test's name and its message.
  const auto far = data_run_cell_detail(engine, run_id, 1, step_at(second, "Far host"));
  ASSERT_TRUE(far) << far.error().message;
  EXPECT_NE(far->error.value_or("").find("'" + api_key + ".invalid'"), std::string::npos) << far->error.value_or("");
  const auto checked = data_run_cell_detail(engine, run_id, 1, step_at(second, "Checked"));
  ASSERT_TRUE(checked) << checked.error().message;
  ASSERT_EQ(checked->tests.size(), 1u);
  EXPECT_EQ(checked->tests[0].name, "sent " + api_key);
  EXPECT_NE(checked->tests[0].error.value_or("").find(api_key + "/" + short_key), std::string::npos);
}

// A secret that a later step places is masked where an earlier step's script quoted it: in
// the cells that go out after the run's sends used it, and in the whole record at the end,
// its figures too (the first iteration's test is named after the secret).
TEST_F(DataRun, ASecretALaterStepPlacedIsMaskedInTheRecordOfAnEarlierStep) {
  const std::string api_key = "k7qm2vx9pl4st8wz1nb5cr3e";  // 24 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}}));
  // Quotes the key in its test's message in both iterations, and in the test's name in the first
  // one only. The request itself does not send it; the next request does.
  add_request("A quotes", debug_url("fast-ok"),
              "pm.test('quotes' + (pm.info.iteration === 0 ? ' ' + pm.environment.get('apiKey') : ''), () => "
              "pm.expect(pm.environment.get('apiKey')).to.eql('elsewhere'));");
  add_request("B places", debug_url("fast-ok?a={{apiKey}}"));
  DataRunConfig c = config();
  c.iterations = 2;
  std::string run_id;
  const auto events = run(c, &run_id);
  const auto rows = streamed_rows(events);
  ASSERT_EQ(rows.size(), 2u);
  // The second row is the one looked at: when it goes out, "B places" of the first iteration has
  // already sent the key, so the earlier step's message is masked too.
  EXPECT_NE(rows[1]["steps"][0]["tests"][0]["error"].get<std::string>().find("********"), std::string::npos)
      << rows[1].dump();
  EXPECT_TRUE(testing::holds_no_secret(rows[1].dump(), {api_key}));
  const std::string stored = query_text("SELECT record_json FROM collection_runs WHERE id = '" + run_id + "'");
  EXPECT_TRUE(testing::holds_no_secret(stored, {api_key}));
  EXPECT_TRUE(testing::holds_no_secret(events.back().dump(), {api_key}));
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  ASSERT_EQ((*record)->rows.size(), 2u);
  // In the stored record both rows are masked, the first included, as the record is written once
  // all sends are known.
  for (const DataRunRow& row : (*record)->rows) {
    ASSERT_EQ(row.steps.at(0).tests.size(), 1u);
    EXPECT_NE(row.steps[0].tests[0].error.value_or("").find("********"), std::string::npos);
  }
  EXPECT_EQ((*record)->rows[0].steps[0].tests[0].name, "quotes ********");
  // The test has two names, "quotes" with the key and plain "quotes", so the statistics hold two
  // lines; the key is masked in the name of the first as well.
  ASSERT_EQ((*record)->stats.tests.size(), 2u);
  EXPECT_EQ((*record)->stats.tests[0].name, "quotes ********");
}

// The run's record keeps no form of a secret its sends placed: a test named after a
// secret a script encoded (upper- and lower-case hex, encodeURI, escape) and an assertion
// quoting a JSON text of another (its quote and backslash escaped), and one of a JSON text
// holding that JSON text, are masked in every form, and no form of either is in any table,
// column or file of the data folder.
TEST_F(DataRun, TheRecordKeepsNoFormOfASecretTheSendsPlaced) {
  const testing::WrittenSecret a = testing::base64_secret();
  const testing::WrittenSecret b = testing::quoted_secret();
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{a.variable, a.value}, {b.variable, b.value}}));
  // fmt halves doubled braces, so {{{{{}}}}} becomes the variable's name between two pairs of
  // braces, the template the request needs. In the script {{2}} becomes {2} and {{b}} becomes {b}
  // for the same reason.
  add_request("Quotes", debug_url(fmt::format("fast-ok?a={{{{{}}}}}&b={{{{{}}}}}", a.variable, b.variable)),
              fmt::format("const a = pm.environment.get('{}'); const b = pm.environment.get('{}');\n"
                          "pm.test('a ' + encodeURIComponent(a) + ' ' + encodeURIComponent(a).replace(/%[0-9A-F]{{2}}/g,"
                          " m => m.toLowerCase()), () => pm.expect(JSON.stringify({{b}})).to.eql('elsewhere'));\n"
                          "pm.test('b ' + encodeURI(b) + ' ' + escape(b) + ' ' + escape(a), () =>"
                          " pm.expect(JSON.stringify({{inner: JSON.stringify({{b}})}})).to.eql('elsewhere'));",
                          a.variable, b.variable));
  DataRunConfig c = config();
  c.iterations = 2;
  std::string run_id;
  const auto events = run(c, &run_id);
  ASSERT_FALSE(events.empty());
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  ASSERT_EQ((*record)->rows.size(), 2u);
  for (const DataRunRow& row : (*record)->rows) {
    ASSERT_EQ(row.steps.size(), 1u);
    ASSERT_EQ(row.steps[0].tests.size(), 2u);
    // One mask for each form in the name: the encoded text with upper-case and with lower-case
    // hex. The second test's name has three, for encodeURI and the two uses of escape.
    EXPECT_EQ(row.steps[0].tests[0].name, "a ******** ********");
    // The secret is masked inside the JSON text that the message quotes, while the JSON around it
    // stays readable.
    EXPECT_NE(row.steps[0].tests[0].error.value_or("").find(R"({\"b\":\"********\"})"), std::string::npos)
        << row.steps[0].tests[0].error.value_or("");
    EXPECT_EQ(row.steps[0].tests[1].name, "b ******** ******** ********");
    EXPECT_NE(row.steps[0].tests[1].error.value_or("").find("********"), std::string::npos)
        << row.steps[0].tests[1].error.value_or("");
  }
  for (const json& event : events) {
    // Each form is searched for by itself and named when it is found, so a failure tells which
    // encoding came through.
    for (const std::string& form : testing::every_form({a, b})) {
      EXPECT_EQ(event.dump().find(form), std::string::npos) << form;
    }
  }
  // The folder is scanned only after the history's upkeep has ended, for which it waits up to 30
  // s, so that the files are not being written while they are read.
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), testing::every_form({a, b})));
}

TEST_F(DataRun, WithoutDataZeroIterationsRunOnce) {
  add_request("Ping", debug_url("fast-ok"));
  DataRunConfig c = config();
  c.iterations = 0;
  // An empty dataset id means the same as none: the run takes the iterations instead of reporting
  // a data file that is not loaded.
  c.dataset_id = "";
  const auto events = run(c);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["total_rows"], 1);
  EXPECT_EQ(events.front()["dataset_source"], "No data");
  const auto rows = streamed_rows(events);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["label"], "Iteration 1");
}

TEST_F(DataRun, StartRefusalsComeInOrder) {
  // The collection holds a request, but not an HTTP one, so it has nothing to run until "Ping" is
  // added further down.
  add_request("Socket", "ws://127.0.0.1:1/x", "", std::nullopt, RequestProtocol::Websocket);
  const std::string pasted = keep_csv("a\n1\n");
  // The store keeps a limited number of datasets and drops the oldest. Four newer ones are enough
  // to make the id in `pasted` unknown.
  for (int i = 0; i < 4; ++i) (void)keep_csv("b\n2\n");  // pushes `pasted` out
  struct Case {
    std::string name;
    DataRunConfig config;
    std::string message;
  };
  // Each configuration also breaks a check that comes later, so the message shows which check is
  // made first. This one has a lost dataset and an unknown collection, and the dataset is named.
  // The order is dataset, collection, folder, requests, environment.
  DataRunConfig gone_dataset = config();
  gone_dataset.collection_id = "no-such-collection";
  gone_dataset.dataset_id = pasted;
  DataRunConfig gone_collection = config();
  gone_collection.collection_id = "no-such-collection";
  gone_collection.environment_id = "no-such-environment";
  DataRunConfig nothing_to_run = config();
  nothing_to_run.environment_id = "no-such-environment";
  DataRunConfig gone_environment = config();
  // "/" stands for the whole collection, so the folder is no reason to refuse. The environment is
  // set further down, once there is a request to run.
  gone_environment.folder_path = "/";
  // A collection whose folder is gone (moved, not on the checked-out branch) is listed
  // empty: the run names the folder, as a schedule does, and not that it holds no request.
  const auto moved = dir.path() / "collections" / "moved-away";
  ASSERT_TRUE(register_collection(*engine.collections, "col-moved", "ws-default", "Moved", moved, CollectionFormat::Yaml));
  DataRunConfig gone_folder = config();
  gone_folder.collection_id = "col-moved";
  gone_folder.environment_id = "no-such-environment";
  for (const auto& c : std::vector<Case>{{"dataset", gone_dataset, "The data file is no longer loaded; load it again."},
                                         {"collection", gone_collection, "The collection no longer exists."},
                                         {"folder", gone_folder,
                                          fmt::format("The folder '{}' of the collection 'Moved' is not there (moved, "
                                                      "renamed, or not on the checked-out branch)",
                                                      moved.string())},
                                         {"requests", nothing_to_run,
                                          "There are no HTTP requests to run here. Pick a collection or folder with "
                                          "requests."}}) {
    EventLog log;
    auto started = start_data_run(engine, c.config, log.sink());
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().message, c.message) << c.name;
    // A refused start sends nothing at all, not even `started`: the error returned is the only
    // answer.
    EXPECT_TRUE(log.snapshot().empty()) << c.name;
  }
  // With an HTTP request present, all earlier checks pass and only the environment is left to
  // refuse.
  add_request("Ping", debug_url("fast-ok"));
  gone_environment.environment_id = "no-such-environment";
  EventLog log;
  auto refused = start_data_run(engine, gone_environment, log.sink());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(refused.error().message, "The selected environment no longer exists.");
  EXPECT_TRUE(log.snapshot().empty());
  // None of the refused starts left an entry behind among the running runs.
  EXPECT_TRUE(engine.data_runs->running.empty());
}

TEST_F(DataRun, EnvironmentAndScopeLabels) {
  // Made before the request is saved into it; "api" below is the folder's path on disk, "API" its
  // name.
  auto folders = create_folder(*engine.collections, collection_id_, std::nullopt, "API");
  ASSERT_TRUE(folders) << folders.error().message;
  add_request("In api", debug_url("fast-ok"), "", "api");
  add_request("Outside", debug_url("fast-ok"));
  exec_sql("UPDATE environments SET is_active = 0");
  DataRunConfig c = config();
  // The slashes at both ends are dropped: the run finds the folder "api" and leaves out the
  // request that lies beside it.
  c.folder_path = "/api/";
  const auto events = run(c);
  ASSERT_FALSE(events.empty());
  // No environment is active and the configuration names none, so the run goes on without one and
  // says so in its label.
  EXPECT_EQ(events.front()["environment_name"], "No environment");
  EXPECT_EQ(events.front()["scope_label"], "Shop / API");
  ASSERT_EQ(events.front()["columns"].size(), 1u);
  EXPECT_EQ(events.front()["columns"][0]["name"], "In api");
  EXPECT_EQ(events.front()["columns"][0]["folder_path"], "api");
}

TEST_F(DataRun, SetNextRequestJumpsEndsAndGuards) {
  // An empty `next` becomes null through the ||, so one script serves all three rows: end, jump to
  // a request, and jump to a target that does not exist.
  const std::string login = add_request("Login", debug_url("fast-ok?step=login"),
                                        "pm.execution.setNextRequest(pm.iterationData.get('next') || null);");
  const std::string profile = add_request("Profile", debug_url("fast-ok?step=profile"));
  // A request named as another's id: the name wins.
  const std::string named = add_request(profile, debug_url("fast-ok?step=named"));
  DataRunConfig c = config();
  // The ids fix the order and so the columns: Login 0, Profile 1 and the request named after
  // Profile's id 2.
  c.request_ids = {login, profile, named};
  c.dataset_id = keep_csv(fmt::format("row,next\n1,\n2,{}\n3,nowhere\n", profile));
  const auto rows = streamed_rows(run(c));
  ASSERT_EQ(rows.size(), 3u);
  // Row 1: setNextRequest(null) ends it after Login.
  EXPECT_EQ(rows[0]["steps"].size(), 1u);
  EXPECT_EQ(rows[0]["note"], "\u201cLogin\u201d called setNextRequest(null): the iteration ended here.");
  // Ending an iteration early with null is no failure: Login passed, so the row passes, and the
  // note explains the missing steps.
  EXPECT_EQ(rows[0]["outcome"], "pass");
  EXPECT_EQ(rows[0]["label"], "1");
  // Row 2: the target is Profile's id and the third request's name: the name wins, and
  // the order goes on from there.
  ASSERT_EQ(rows[1]["steps"].size(), 2u);
  // Column 2, though the target is also the id of column 1. As column 2 is the last one, the row
  // ends there with two steps, and a jump that works leaves no note.
  EXPECT_EQ(rows[1]["steps"][1]["column"], 2);
  EXPECT_EQ(rows[1]["note"], nullptr);
  // Row 3: no such request.
  EXPECT_EQ(rows[2]["steps"].size(), 1u);
  // An unknown target makes the row an error, although its only step passed, and the run still
  // goes through to its end.
  EXPECT_EQ(rows[2]["outcome"], "error");
  EXPECT_EQ(rows[2]["note"], "setNextRequest(\"nowhere\") in \u201cLogin\u201d: no request with that name or id is in "
                             "this run, so the iteration ended.");
}

// A run stops an iteration after 10000 steps; this engine stops it after 300, so that the
// test sends 300 requests instead of 10000, each with its script.
TEST_F(DataRun, SetNextRequestLoopEndsTheIterationAndTheNextOneRuns) {
  // Checks the default on a fresh registry, since the engine's own limit is lowered on the next
  // line.
  EXPECT_EQ(DataRunRegistry{}.max_steps_per_iteration, 10000u);
  engine.data_runs->max_steps_per_iteration = 300;
  // Loops only in the row that says "yes"; in the other row the script does nothing and the order
  // goes on to "After".
  const std::string again = add_request(
      "Again", debug_url("fast-ok"), "if (pm.iterationData.get('loop') === 'yes') pm.execution.setNextRequest('Again');");
  const std::string after = add_request("After", debug_url("fast-ok"));
  DataRunConfig c = config();
  c.request_ids = {again, after};
  c.dataset_id = keep_csv("loop\nyes\nno\n");
  const auto rows = streamed_rows(run(c));
  ASSERT_EQ(rows.size(), 2u);
  // Exactly 300 steps: the limit stops the 301st from being sent. All of them are in column 0, so
  // "After" was never reached.
  EXPECT_EQ(rows[0]["steps"].size(), 300u);
  EXPECT_EQ(rows[0]["outcome"], "error");
  EXPECT_EQ(rows[0]["note"], "Stopped after 300 requests in one iteration (a setNextRequest loop?).");
  EXPECT_EQ(rows[0]["steps"][299]["column"], 0);
  // The steps are counted for each iteration anew, so the loop in the first row takes nothing from
  // the second.
  EXPECT_EQ(rows[1]["steps"].size(), 2u);
  EXPECT_EQ(rows[1]["outcome"], "pass");
  EXPECT_EQ(rows[1]["note"], nullptr);
}

TEST_F(DataRun, StopOnFailureEndsAtTheFailingIteration) {
  // The first request skips itself in every iteration: a skip goes on.
  const std::string skipper =
      add_request("Skipper", debug_url("fast-ok"), "", std::nullopt, RequestProtocol::Http, "pm.execution.skipRequest();");
  // Fails at n = 3 only, so two whole iterations come before the one that stops the run.
  const std::string get_user =
      add_request("Get user", debug_url("fast-ok?n={{n}}"),
                  "pm.test('not three', () => { if (pm.iterationData.get('n') === '3') throw new Error('three'); });");
  const std::string later = add_request("Later", debug_url("fast-ok"));
  std::string csv = "n\n";
  for (int n = 1; n <= 10; ++n) csv += std::to_string(n) + "\n";
  DataRunConfig c = config();
  c.dataset_id = keep_csv(csv);
  // "Later" comes after the failing request, so its absence from the last row shows that the stop
  // does not wait for the end of the iteration.
  c.request_ids = {skipper, get_user, later};
  c.stop_on_failure = true;
  std::string run_id;
  const auto events = run(c, &run_id);
  const auto rows = streamed_rows(events);
  // Three rows of ten: the failing iteration is kept and none is begun after it.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["steps"].size(), 3u);
  EXPECT_EQ(rows[1]["steps"][0]["outcome"], "skipped");
  // Outcomes here are skipped, pass and pass: a skipped step neither fails the row nor stops the
  // run.
  EXPECT_EQ(rows[1]["outcome"], "pass");
  // The failing iteration stops at the failing request.
  EXPECT_EQ(rows[2]["outcome"], "fail");
  ASSERT_EQ(rows[2]["steps"].size(), 2u);
  // The answer itself was a 200; the step fails by its test alone.
  EXPECT_EQ(rows[2]["steps"][1]["summary"], "FAIL (200)");
  const json& summary = events.back()["summary"];
  EXPECT_EQ(summary["status"], "stopped");
  EXPECT_EQ(summary["message"],
            "Stopped at iteration 3: \u201cGet user\u201d did not pass (3 of 10 iterations run).");
  EXPECT_EQ(read_data_run(engine.storage, run_id).value()->summary.status, DataRunStatus::Stopped);
}

TEST_F(DataRun, CancelDuringThePauseEndsAtOnceAndKeepsTheStepsThatRan) {
  add_request("First", debug_url("fast-ok"));
  add_request("Second", debug_url("fast-ok"));
  DataRunConfig c = config();
  // The pause lies between requests and is far longer than the limits checked below, so a cancel
  // that waited for it to end would be noticed.
  c.delay_ms = 10000;
  EventLog log;
  const std::string run_id = start_data_run(engine, c, log.sink()).value();
  // The details of the first step exist only once it is done, so from here on the run is in its
  // pause before the second.
  ASSERT_TRUE(testing::poll_until([&] { return data_run_cell_detail(engine, run_id, 0, 0).has_value(); }));
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
  // A second cancel changes nothing; the run may already have ended, since the pause ends
  // at the first one.
  (void)engine.data_runs->running.cancel(run_id);
  const auto events = log.until_finished();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
  // The iteration had begun: its first step stays a row.
  const json& summary = events.back()["summary"];
  EXPECT_EQ(summary["status"], "cancelled");
  // An iteration that was begun and has at least one finished step counts as run, hence 1 of 1
  // though "Second" was never sent.
  EXPECT_EQ(summary["message"], "Cancelled after 1 of 1 iterations.");
  ASSERT_EQ(streamed_rows(events).size(), 1u);
  EXPECT_EQ(streamed_rows(events)[0]["steps"].size(), 1u);
  // A run that has ended is no longer among the running ones, so there is nothing to cancel and
  // the answer is false.
  EXPECT_FALSE(engine.data_runs->running.cancel(run_id));
}

TEST_F(DataRun, CancelBeforeAnIterationLeavesNoRowForIt) {
  add_request("Only", debug_url("fast-ok"));
  DataRunConfig c = config();
  c.iterations = 3;
  c.delay_ms = 10000;
  EventLog log;
  const std::string run_id = start_data_run(engine, c, log.sink()).value();
  // With one request in each iteration, a finished first step means that the run is pausing before
  // iteration 2, which has no step yet.
  ASSERT_TRUE(testing::poll_until([&] { return data_run_cell_detail(engine, run_id, 0, 0).has_value(); }));
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
  const auto events = log.until_finished();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
  // One row, not two: an iteration that never sent anything is not reported, and the message
  // counts 1 of 3.
  EXPECT_EQ(streamed_rows(events).size(), 1u);
  EXPECT_EQ(events.back()["summary"]["message"], "Cancelled after 1 of 3 iterations.");
}

TEST_F(DataRun, CancelDuringARequestDropsItAndKeepsEarlierSteps) {
  add_request("Quick", debug_url("fast-ok"));
  // The server waits 5 s before it answers and the limit below is 4 s, so a cancel that let the
  // request finish would fail the test.
  add_request("Slow", debug_url("fast-ok?delay_ms=5000"));
  EventLog log;
  const std::string run_id = start_data_run(engine, config(), log.sink()).value();
  ASSERT_TRUE(testing::poll_until([&] { return data_run_cell_detail(engine, run_id, 0, 0).has_value(); }));
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
  const auto events = log.until_finished();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(4));
  const auto rows = streamed_rows(events);
  ASSERT_EQ(rows.size(), 1u);
  // Only "Quick" remains: the request that was cut off is not a step of the row, not even one with
  // an error.
  EXPECT_EQ(rows[0]["steps"].size(), 1u);
  EXPECT_EQ(events.back()["summary"]["message"], "Cancelled after 1 of 1 iterations.");
  EXPECT_EQ(data_run_cell_detail(engine, run_id, 0, 1).error().message, "This request did not run.");
  EXPECT_FALSE(engine.data_runs->running.cancel(run_id));
}

//! A loopback listener that takes connections and never answers them.
class SilentPeer {
 public:
  // Accepting without blocking lets take_connection ask again and again and give up after its
  // time, instead of hanging when nobody connects.
  SilentPeer() { acceptor_.non_blocking(true); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/never"; }
  //! Takes the next connection; false when none came within 10 s.
  bool take_connection() {
    return testing::poll_until([&] {
      boost::system::error_code ec;
      // Without a waiting connection, accept sets `ec` and the next poll tries again. Once one is
      // taken it is kept in peer_, so that it stays open until the test ends.
      peer_ = acceptor_.accept(ec);
      return !ec;
    });
  }
  //! Whether the client has closed the connection taken, within 10 s (its request read
  //! and dropped meanwhile).
  bool closed_by_client() {
    // Reads so that the end of the connection can be seen behind the request's own bytes.
    // `would_block` only means that nothing has come yet; any other error, such as the end of the
    // stream or a reset, means that the client is gone.
    peer_.non_blocking(true);
    return testing::poll_until([&] {
      char bytes[4096];
      boost::system::error_code ec;
      (void)peer_.read_some(boost::asio::buffer(bytes), ec);
      return ec && ec != boost::asio::error::would_block;
    });
  }

 private:
  // Declared first because the acceptor and the socket are built on it and must be destroyed
  // before it; members are destroyed in reverse order.
  boost::asio::io_context io_;
  // Port 0 lets the system pick a free one, which url() then asks the acceptor for. Only the
  // loopback address is bound.
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
  boost::asio::ip::tcp::socket peer_{io_};
};

TEST_F(DataRun, CancelOfARequestThatNeverGetsAnAnswerEndsItAtOnceAndRecordsNothingOfIt) {
  SilentPeer silent;
  add_request("Quick", debug_url("fast-ok?quick"));
  add_request("Stalled", silent.url());
  EventLog log;
  const std::string run_id = start_data_run(engine, config(), log.sink()).value();
  // Waits for the connection rather than for details: a request that gets no answer leaves none,
  // and the cancel is meant to hit it while it is under way.
  ASSERT_TRUE(silent.take_connection()) << "the second request never connected";
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
  const auto events = log.until_finished();
  // The request's own time-out is 30 s away: the cancel ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
  EXPECT_TRUE(silent.closed_by_client()) << "the dropped request's connection stays open";
  const json& summary = events.back()["summary"];
  EXPECT_EQ(summary["status"], "cancelled");
  EXPECT_EQ(summary["message"], "Cancelled after 1 of 1 iterations.");
  // The request cut off counts as not sent at all, though it had connected.
  EXPECT_EQ(summary["progress"]["requests_sent"], 1);
  const auto rows = streamed_rows(events);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0]["steps"].size(), 1u);
  EXPECT_EQ(rows[0]["steps"][0]["url"], debug_url("fast-ok?quick"));
  EXPECT_EQ(data_run_cell_detail(engine, run_id, 0, 1).error().message, "This request did not run.");
  // The history holds the request that ran and nothing of the one dropped.
  const auto history = search_history(engine.storage, "", 500);
  ASSERT_TRUE(history) << history.error().message;
  std::size_t quick = 0;
  // Looks through the request history, which is apart from the history of runs: the finished
  // request must be in it once and the dropped one not at all.
  for (const auto& entry : history->entries) {
    EXPECT_NE(entry.url, silent.url());
    // The comparison adds 1 or 0, so this counts the entries for "Quick".
    quick += entry.url == debug_url("fast-ok?quick");
  }
  EXPECT_EQ(quick, 1u);
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->summary.status, DataRunStatus::Cancelled);
  ASSERT_EQ((*record)->rows.size(), 1u);
  EXPECT_EQ((*record)->rows[0].steps.size(), 1u);
}

TEST_F(DataRun, CancelRightAfterTheStartStillEndsTheRunWithItsRecord) {
  SilentPeer silent;
  add_request("Hang", silent.url());
  DataRunConfig c = config();
  // Four iterations, so that the message can show the planned number beside the 0 that ran.
  c.iterations = 4;
  EventLog log;
  const std::string run_id = start_data_run(engine, c, log.sink()).value();
  // Before the run's first step, in its pause or in its request: it ends the same way.
  EXPECT_TRUE(engine.data_runs->running.cancel(run_id));
  const auto events = log.until_finished();
  EXPECT_EQ(events.front()["type"], "started");
  // The only request never gets an answer, so wherever the cancel lands there is no finished step
  // and so no row.
  EXPECT_TRUE(streamed_rows(events).empty());
  EXPECT_EQ(events.back()["summary"]["status"], "cancelled");
  EXPECT_EQ(events.back()["summary"]["message"], "Cancelled after 0 of 4 iterations.");
  const auto record = read_data_run(engine.storage, run_id);
  // Even a run without any row is stored, with its status.
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->summary.status, DataRunStatus::Cancelled);
  EXPECT_FALSE(engine.data_runs->running.cancel(run_id));
}

TEST_F(DataRun, AnEngineThatShutsDownEndsItsRunsCancelledAndStored) {
  SilentPeer silent;
  add_request("Hang", silent.url());
  EventLog log;
  const std::string run_id = start_data_run(engine, config(), log.sink()).value();
  // The request has to be under way, so that the shutdown meets a run that would not end by itself
  // soon.
  ASSERT_TRUE(silent.take_connection()) << "the request never connected";
  // (The test server, which a stopped runtime could not stop, is stopped first.)
  stop_debug_server(*local_server(engine, kTestServerId));
  engine.runtime->shutdown();
  // The run ended before the threads stopped: `finished` is out and the record stored.
  const auto events = log.snapshot();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["type"], "finished");
  EXPECT_EQ(events.back()["summary"]["message"], "Cancelled after 0 of 1 iterations.");
  const auto record = read_data_run(engine.storage, run_id);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->summary.status, DataRunStatus::Cancelled);
  EXPECT_TRUE(engine.data_runs->running.empty());
  // Nothing starts on an engine that has shut down.
  auto refused = start_data_run(engine, config(), log.sink());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::Internal);
  EXPECT_EQ(refused.error().message, "The engine is shutting down.");
}

TEST_F(DataRun, RowsComeInBatchesAndTheRecordKeepsFiveThousand) {
  add_request("Ping", debug_url("fast-ok"));
  DataRunConfig c = config();
  // 1000 more than the record keeps, so that the cut shows.
  c.iterations = 6000;
  std::string run_id;
  const auto events = run(c, &run_id);
  std::size_t streamed = 0;
  std::uint32_t next_index = 0;
  for (const auto& event : events) {
    if (event["type"] != "rows") continue;
    EXPECT_GE(event["rows"].size(), 1u);
    // An event never holds more than 200 rows and never none, however fast the iterations are.
    EXPECT_LE(event["rows"].size(), 200u);
    streamed += event["rows"].size();
    // The counters of an event cover every row up to its last.
    EXPECT_EQ(event["progress"]["rows_done"], streamed);
    // EXPECT_EQ evaluates its arguments once, so the index goes up by one for each row; a missing,
    // doubled or swapped row breaks the sequence.
    for (const auto& row : event["rows"]) EXPECT_EQ(row["index"], next_index++);
  }
  EXPECT_EQ(streamed, 6000u);
  const auto record = read_data_run(engine.storage, run_id).value();
  ASSERT_TRUE(record);
  // Only the stored rows are cut. The flag tells a reader so, and the counters still cover all
  // 6000 iterations.
  EXPECT_EQ(record->rows.size(), 5000u);
  EXPECT_TRUE(record->rows_truncated);
  EXPECT_EQ(record->summary.progress.rows_done, 6000u);
  // The drill-down keeps the iterations that the record leaves out.
  EXPECT_TRUE(data_run_cell_detail(engine, run_id, 5999, 0));
}

TEST_F(DataRun, SlowIterationsArriveOneByOne) {
  // Each iteration takes at least 200 ms, long enough that a row is sent out by itself and does
  // not wait for a batch to fill.
  add_request("Slow", debug_url("fast-ok?delay_ms=200"));
  DataRunConfig c = config();
  c.iterations = 3;
  const auto events = run(c);
  std::vector<std::size_t> sizes;
  for (const auto& event : events) {
    if (event["type"] == "rows") sizes.push_back(event["rows"].size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1}));
}

// A sink slow to take the events holds no send back: the run goes on to its last row
// while its first batch is still being handed over, and the events still come in the order
// they were made, every row once, `finished` last.
TEST_F(DataRun, ASlowSinkHoldsNoSendBackAndTheEventsKeepTheirOrder) {
  add_request("Slow", debug_url("fast-ok?delay_ms=20"));
  DataRunConfig c = config();
  c.iterations = 20;
  // Holds the sink back until the test opens it. Kept by shared_ptr, because the run's sink may
  // still be waiting on it if the test has already ended.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  EventLog log;
  DataRunEventSink logged = log.sink();
  DataRunEventSink held = [gate, logged](std::string text) {
    // Only the `rows` events are held; `started` and `finished` pass. The text is compared as it
    // stands, so this needs "type" to be the first member of the event.
    if (text.starts_with("{\"type\":\"rows\"")) {
      std::unique_lock lock(gate->mutex);
      // The limit of 60 s lets a run with a stuck gate end all the same, and it is longer than the
      // 30 s the test waits for the last step.
      gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
    }
    return logged(std::move(text));
  };
  const std::string run_id = start_data_run(engine, c, held).value();
  // Details of iteration 19, the last of 20, can exist while the gate is shut only if the sends do
  // not wait for the sink. The result is checked after the gate is open, so that a failure does
  // not leave the sink waiting.
  const bool went_on = testing::poll_until([&] { return data_run_cell_detail(engine, run_id, 19, 0).has_value(); },
                                           std::chrono::seconds(30));
  {
    // Set under the mutex, so the sink cannot miss the change between testing `open` and starting
    // to wait.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_TRUE(went_on) << "the run waited for its sink";
  const auto events = log.until_finished();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["type"], "started");
  EXPECT_EQ(events.back()["type"], "finished");
  std::size_t streamed = 0;
  std::uint32_t next_index = 0;
  // Everything between the first and the last event: `e + 1 < size` leaves out `finished`. Only
  // `rows` events may stand there.
  for (std::size_t e = 1; e + 1 < events.size(); ++e) {
    ASSERT_EQ(events[e]["type"], "rows");
    streamed += events[e]["rows"].size();
    EXPECT_EQ(events[e]["progress"]["rows_done"], streamed);
    for (const auto& row : events[e]["rows"]) EXPECT_EQ(row["index"], next_index++);
  }
  EXPECT_EQ(streamed, 20u);
  EXPECT_EQ(events.back()["summary"]["progress"]["rows_done"], 20u);
  // Nothing comes after `finished`.
  EXPECT_EQ(log.snapshot().size(), events.size());
}

TEST_F(DataRun, OnlyTheLastThreeRunsKeepTheirDetails) {
  add_request("Ping", debug_url("fast-ok"));
  std::string oldest;
  (void)run(config(), &oldest);
  EXPECT_TRUE(data_run_cell_detail(engine, oldest, 0, 0));
  // With these three there have been four runs, so the first one is the one whose details are
  // dropped.
  for (int i = 0; i < 3; ++i) (void)run(config());
  EXPECT_EQ(data_run_cell_detail(engine, oldest, 0, 0).error().message,
            "The request details of this run are no longer in memory (only the last 3 runs keep them). Run it "
            "again to inspect them.");
  // Only the details in memory are gone; the stored record of the same run can still be read.
  EXPECT_TRUE(read_data_run(engine.storage, oldest).value());
}

TEST_F(DataRun, DetailsStopAtTheirByteBudget) {
  // Small enough to run out within 20 iterations of one request, yet large enough for the details
  // of the first.
  engine.data_runs->detail_byte_budget = 3000;
  add_request("Ping", debug_url("fast-ok"));
  DataRunConfig c = config();
  c.iterations = 20;
  std::string run_id;
  (void)run(c, &run_id);
  EXPECT_TRUE(data_run_cell_detail(engine, run_id, 0, 0));
  // The run itself goes on when the budget is used up: the step ran and is missing only from the
  // details, so it has a message of its own. Index 20 below never ran and gets the other one.
  const auto late = data_run_cell_detail(engine, run_id, 19, 0);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(late.error().message,
            "This run kept the details of its first requests only (256 MB); run fewer iterations to inspect later "
            "ones.");
  EXPECT_EQ(data_run_cell_detail(engine, run_id, 20, 0).error().message, "This request did not run.");
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// The send road keeps its reads of the settings, environments and collections between
// their writes: whatever writes them between two steps, the next step must see it.

TEST_F(DataRun, VariablesAScriptSetsInOneStepReachTheNextStep) {
  // An environment of its own, chosen by id in the configuration. Its variable starts as "start",
  // so a step that read the old value would show that in its URL.
  auto environment = insert_environment_record(engine.storage, std::string("env-run"), "Run", false,
                                               {EnvironmentVariable{.id = "v1", .key = "e", .value = "start", .storage_value = "", .description = ""}},
                                               std::nullopt);
  ASSERT_TRUE(environment) << environment.error().message;
  // Writes one variable in each of the three places, collection, environment and globals, with a
  // value that differs from row to row.
  add_request("Login", debug_url("fast-ok"),
              "const user = pm.iterationData.get('user');\n"
              "pm.collectionVariables.set('c', 'c-' + user);\n"
              "pm.environment.set('e', 'e-' + user);\n"
              "pm.globals.set('g', 'g-' + user);");
  // Saved after "Login" and run after it, so its URL is filled in with what the script has just
  // written.
  add_request("Use", debug_url("fast-ok?c={{c}}&e={{e}}&g={{g}}"));
  DataRunConfig c = config();
  c.dataset_id = keep_csv("user\nada\nbob\ncyd\n");
  c.environment_id = "env-run";
  const auto rows = streamed_rows(run(c));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> users{"ada", "bob", "cyd"};
  for (std::size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(users[i]);
    ASSERT_EQ(rows[i]["steps"].size(), 2u);
    // For "bob" this is c=c-bob, e=e-bob and g=g-bob. A value kept from the previous iteration
    // would read "ada", so the test also covers the writes after the first.
    EXPECT_EQ(rows[i]["steps"][1]["url"],
              debug_url(fmt::format("fast-ok?c=c-{0}&e=e-{0}&g=g-{0}", users[i])));
  }
}

TEST_F(DataRun, AnEditOfTheCollectionOnDiskBetweenIterationsIsSeen) {
  add_request("Get user", debug_url("fast-ok"));
  const auto summary = find_collection(*engine.collections, collection_id_);
  ASSERT_TRUE(summary) << summary.error().message;
  const std::filesystem::path manifest = std::filesystem::path(summary->directory_path) / "collection.yaml";
  // Both versions are written as these bytes plus an auth block, so the second edit replaces the
  // first one instead of adding a second block.
  const std::string original = testing::read_file_bytes(manifest);
  ASSERT_FALSE(original.empty());
  const auto with_key = [&](const std::string& key) {
    // The stream is a temporary and closes at the end of the statement, so the whole file is
    // written before the function returns. The braces are plain text here: {{user}} reaches the
    // file as the template.
    std::ofstream(manifest, std::ios::binary | std::ios::trunc)
        << original << "auth:\n  type: api_key\n  api_key: {key: " << key << ", value: '{{user}}', location: query}\n";
  };
  // Asks the collection store and not the file, so the tests below wait until the engine itself
  // has seen the edit. An empty text stands for a collection that cannot be read at the moment or
  // has no auth, and the poll just tries again.
  const auto store_key = [&]() -> std::string {
    auto now = find_collection(*engine.collections, collection_id_);
    return now && now->auth ? now->auth->api_key.key : std::string();
  };
  with_key("first");
  // Waited for before the start, so the first iteration is sure to carry the key "first".
  ASSERT_TRUE(testing::poll_until([&] { return store_key() == "first"; }, std::chrono::seconds(20)));

  std::string csv = "user\n";
  // With a pause of 100 ms between them, 40 iterations last about 4 s, which leaves time for the
  // edit to be seen while the run goes on.
  constexpr int kIterations = 40;
  for (int i = 0; i < kIterations; ++i) csv += fmt::format("u{}\n", i);
  DataRunConfig c = config();
  c.dataset_id = keep_csv(csv);
  c.delay_ms = 100;
  EventLog log;
  auto started = start_data_run(engine, c, log.sink());
  ASSERT_TRUE(started) << started.error().message;
  const std::string run_id = *started;
  // The edit is made only after two iterations are done, so that it falls into the middle of the
  // run.
  ASSERT_TRUE(testing::poll_until([&] { return data_run_cell_detail(engine, run_id, 1, 0).has_value(); },
                                  std::chrono::seconds(20)));
  with_key("second");
  ASSERT_TRUE(testing::poll_until([&] { return store_key() == "second"; }, std::chrono::seconds(20)));
  // The iterations that had begun by now may still carry the old key; every later one
  // must carry the new one.
  std::uint32_t begun = 0;
  while (begun < kIterations && data_run_cell_detail(engine, run_id, begun, 0)) ++begun;
  const auto events = log.until_finished();
  // At least one iteration must come after the one possibly under way, or the loop at the end
  // would check nothing and still pass.
  ASSERT_LT(begun + 1, static_cast<std::uint32_t>(kIterations)) << "the run ended before the edit was read";
  ASSERT_EQ(streamed_rows(events).size(), static_cast<std::size_t>(kIterations));
  // The URL as sent (the rows carry it with the key's value masked).
  const auto sent_url = [&](std::uint32_t i) {
    auto detail = data_run_cell_detail(engine, run_id, i, 0);
    return detail ? detail->url : detail.error().message;
  };
  EXPECT_EQ(sent_url(0), debug_url("fast-ok?first=u0"));
  // Starts one past `begun`: that iteration may have been under way when the edit was seen and may
  // carry either key. With begun = 12, the indexes 13 to 39 are checked, and 13 must have
  // second=u13.
  for (std::uint32_t i = begun + 1; i < kIterations; ++i) {
    EXPECT_EQ(sent_url(i), debug_url(fmt::format("fast-ok?second=u{}", i))) << i;
  }
}

}  // namespace
}  // namespace corvanite
