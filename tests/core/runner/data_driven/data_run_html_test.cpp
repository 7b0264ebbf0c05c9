// The HTML report of a stored run: the pill, cards, tables, iteration blocks, notices,
// escaping and number formats; the page checked by tidy and opened in Chromium without
// network, in the light and the dark colour schemes.

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/data_driven/report/html_report.h"
#include "core/runner/data_driven/report/report_markup.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// Counts matches that do not overlap, since the search resumes after the whole fragment: "aa" in
// "aaaa" counts 2. The fragment must not be empty, because an empty one matches at the same place
// again and the loop would not end.
std::size_t count_of(const std::string& text, std::string_view fragment) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(fragment, at)) != std::string::npos; at += fragment.size()) ++n;
  return n;
}

// One iteration with a single step. Every outcome but Pass gets the texts of a failure, "FAIL
// (500)" and status 500, so a test that wants an errored or skipped iteration overwrites the
// fields it needs. The index counts from 0, the label and URL from 1: index 0 is "user 1" at
// /users/1. The step's column keeps its default, which the page resolves to the first request.
DataRunRow html_row(std::uint32_t index, CellOutcome outcome) {
  DataRunCell cell;
  cell.outcome = outcome;
  cell.summary = outcome == CellOutcome::Pass ? "PASS (200)" : "FAIL (500)";
  cell.status_code = outcome == CellOutcome::Pass ? 200 : 500;
  cell.duration_ms = 12.4;
  cell.size_bytes = 2048;
  cell.url = "http://127.0.0.1:8080/users/" + std::to_string(index + 1);
  return DataRunRow{index, fmt::format("user {}", index + 1), outcome, {cell}, 12.4, std::nullopt};
}

//! A completed run of "Shop" over one request, with `rows` passing iterations.
DataRunRecord html_record(std::size_t rows = 2) {
  // The statistics and the summary are set by hand and not worked out from the iterations. A test
  // that changes rows afterwards has to set the matching counts itself if it checks them.
  DataRunRecord r;
  r.run_id = "r-1";
  r.scope_label = "Shop";
  r.environment_name = "Staging";
  r.dataset_source = "people.csv";
  r.columns = {DataRunColumn{"req-1", "Get user", "GET", std::nullopt}};
  for (std::size_t i = 0; i < rows; ++i) r.rows.push_back(html_row(static_cast<std::uint32_t>(i), CellOutcome::Pass));
  // The counts left out here keep their defaults, which the table test reads as 0. The smallest
  // and largest times lie on either side of one second, so one table row shows both forms: 10
  // gives "10 ms" and 1500 gives "1.50 s".
  r.stats.requests = {RequestStat{.column = 0, .request_id = "req-1", .name = "Get user", .method = "GET", .folder_path = std::nullopt,
                                  .runs = static_cast<std::uint32_t>(rows), .passed = static_cast<std::uint32_t>(rows),
                                  .timed_runs = static_cast<std::uint32_t>(rows), .avg_ms = 12.4, .min_ms = 10,
                                  .max_ms = 1500}};
  r.summary.run_id = "r-1";
  r.summary.status = DataRunStatus::Completed;
  r.summary.total_rows = static_cast<std::uint32_t>(rows);
  r.summary.progress.rows_done = static_cast<std::uint32_t>(rows);
  r.summary.progress.requests_sent = static_cast<std::uint32_t>(rows);
  r.summary.progress.elapsed_ms = 61234;
  r.summary.progress.avg_ms = 12.4;
  r.summary.progress.total_bytes = 1048576;
  r.summary.started_at = "2026-12-28T03:00:00+00:00";
  return r;
}

// Failed iterations turn only a completed run's pill to "fail". The other statuses listed here get
// "warn" whatever the count, as the cancelled run with 3 failures shows.
TEST(DataRunHtmlTest, ThePillFollowsStatusAndFailedIterations) {
  struct Case {
    DataRunStatus status;
    std::uint32_t rows_failed;
    std::string pill;
  };
  for (const auto& c : std::vector<Case>{{DataRunStatus::Completed, 0, "<span class=\"pill pass\">Completed</span>"},
                                         {DataRunStatus::Completed, 1, "<span class=\"pill fail\">Completed</span>"},
                                         {DataRunStatus::Stopped, 0, "<span class=\"pill warn\">Stopped</span>"},
                                         {DataRunStatus::Cancelled, 3, "<span class=\"pill warn\">Cancelled</span>"},
                                         {DataRunStatus::Running, 0, "<span class=\"pill warn\">Running</span>"}}) {
    SCOPED_TRACE(c.pill);
    DataRunRecord r = html_record();
    r.summary.status = c.status;
    // Only the summary's count changes while the iterations in the record all still pass, so the
    // pill has to come from the summary. Looking for the whole span checks class and text
    // together.
    r.summary.progress.rows_failed = c.rows_failed;
    EXPECT_NE(render_data_run_html(r).find(c.pill), std::string::npos);
  }
}

TEST(DataRunHtmlTest, TheHeadCardsAndFooter) {
  DataRunRecord r = html_record();
  // With 3 tests passed and 1 failed the card reads "3 / 4", passed over total, and a single
  // failure is enough for the "fail" class.
  r.summary.progress.tests_passed = 3;
  r.summary.progress.tests_failed = 1;
  r.summary.progress.requests_failed = 2;
  const std::string page = render_data_run_html(r);
  EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                               "content=\"width=device-width,initial-scale=1\"><title>Shop \u00b7 Run report</title><style>\n"))
      << page.substr(0, 300);
  // The fragment runs from the end of the style sheet to the opening of the cards, so it also
  // proves that nothing stands between the heading line and the cards when the record has no
  // message.
  EXPECT_NE(page.find("</style></head><body><main><h1>Shop</h1><div class=\"muted\"><span class=\"pill pass\">Completed"
                      "</span> \u00b7 Environment: Staging \u00b7 Data: people.csv \u00b7 Started "
                      "2026-12-28T03:00:00+00:00</div><div class=\"cards\">"),
            std::string::npos);
  // The iterations failed card takes "pass" at 0, whereas cards that only inform carry an empty
  // class. The values come from html_record: 61234 ms becomes "61.23 s", 1048576 bytes "1.0 MB"
  // and 12.4 ms "12 ms".
  EXPECT_NE(page.find("<div class=\"cards\"><div class=\"card\"><span class=\"muted\">Iterations</span><b class=\"\">2 / 2"
                      "</b></div><div class=\"card\"><span class=\"muted\">Iterations failed</span><b class=\"pass\">0</b>"
                      "</div><div class=\"card\"><span class=\"muted\">Requests</span><b class=\"\">2</b></div><div "
                      "class=\"card\"><span class=\"muted\">Requests failed</span><b class=\"fail\">2</b></div><div "
                      "class=\"card\"><span class=\"muted\">Tests passed</span><b class=\"fail\">3 / 4</b></div><div "
                      "class=\"card\"><span class=\"muted\">Avg. response time</span><b class=\"\">12 ms</b></div><div "
                      "class=\"card\"><span class=\"muted\">Duration</span><b class=\"\">61.23 s</b></div><div "
                      "class=\"card\"><span class=\"muted\">Data received</span><b class=\"\">1.0 MB</b></div></div>"),
            std::string::npos)
      << page;
  // No message, no warning paragraph; the footer ends the page.
  EXPECT_EQ(page.find("<p class=\"warn\">"), std::string::npos);
  EXPECT_TRUE(page.ends_with("<p class=\"muted\">Generated by Corvanite \u00b7 run r-1</p></main></body></html>"));
  // The same record with a message: the neighbouring tags in the fragment fix the paragraph's
  // place, after the heading line and before the cards.
  r.summary.message = "Stopped at iteration 1: \u201cGet user\u201d did not pass (1 of 2 iterations run).";
  EXPECT_NE(render_data_run_html(r).find("</div><p class=\"warn\">Stopped at iteration 1: \u201cGet user\u201d did not "
                                         "pass (1 of 2 iterations run).</p><div class=\"cards\">"),
            std::string::npos);
}

TEST(DataRunHtmlTest, TheRequestsTableIsAlwaysThereAndTheTestsTableOnlyWithTests) {
  DataRunRecord r = html_record();
  std::string page = render_data_run_html(r);
  // A passed count above zero is marked "pass", while the zeros in the other columns stay
  // unmarked. Tests reads "0/0" because the record has no test results.
  EXPECT_NE(page.find("<h2>Requests</h2><table><thead><tr><th>#</th><th>Request</th><th class=\"num\">Runs</th><th "
                      "class=\"num\">Passed</th><th class=\"num\">Failed</th><th class=\"num\">Errors</th><th "
                      "class=\"num\">Skipped</th><th class=\"num\">Min</th><th class=\"num\">Avg</th><th "
                      "class=\"num\">Max</th><th class=\"num\">Tests</th></tr></thead><tbody><tr><td "
                      "class=\"muted\">1</td><td><span class=\"m\">GET</span> Get user</td><td class=\"num\">2</td><td "
                      "class=\"num pass\">2</td><td class=\"num\">0</td><td class=\"num\">0</td><td "
                      "class=\"num\">0</td><td class=\"num\">10 ms</td><td class=\"num\">12 ms</td><td "
                      "class=\"num\">1.50 s</td><td class=\"num\">0/0</td></tr></tbody></table>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<h2>Tests</h2>"), std::string::npos);
  // Without request statistics the table keeps its heading and has an empty body. They stay
  // cleared for the rest of this test, so the request name in the tests table below has to come
  // from the record's columns.
  r.stats.requests.clear();
  page = render_data_run_html(r);
  EXPECT_NE(page.find("<th class=\"num\">Tests</th></tr></thead><tbody></tbody></table>"), std::string::npos);

  // Ordered by failures, most first; equal counts keep their first-seen order.
  r.stats.tests = {TestStat{0, "none", 4, 0, 0, std::nullopt, std::nullopt},
                   TestStat{0, "first three", 1, 3, 0, "expected 200", 0},
                   TestStat{5, "second three", 0, 3, 0, "boom", 1},
                   TestStat{0, "one", 2, 1, 0, "late", 3}};
  page = render_data_run_html(r);
  // The cell tags around the name matter: a bare "one" would also be found inside "none". A
  // missing name gives npos, the largest value, which the last comparison below would accept for
  // "none"; the final check of this test looks for that row itself.
  const auto at = [&](std::string_view name) { return page.find(fmt::format("<td>{}</td>", name)); };
  // The failure counts were given as 0, 3, 3, 1 and have to come out as 3, 3, 1, 0, with "first
  // three" before "second three" as in the input.
  EXPECT_LT(at("first three"), at("second three"));
  EXPECT_LT(at("second three"), at("one"));
  EXPECT_LT(at("one"), at("none"));
  // The second test belongs to column 5, which this record does not have, so its request cell is
  // empty and the row is still written.
  EXPECT_NE(page.find("<h2>Tests</h2><table><thead><tr><th>Request</th><th>Test</th><th class=\"num\">Passed</th><th "
                      "class=\"num\">Failed</th><th>Last failure</th></tr></thead><tbody><tr><td>Get user</td><td>first "
                      "three</td><td class=\"num pass\">1</td><td class=\"num fail\">3</td><td class=\"m fail\">expected "
                      "200</td></tr><tr><td></td><td>second three</td>"),
            std::string::npos)
      << page;
  // A test without failures has an unmarked 0 and an empty last failure cell.
  EXPECT_NE(page.find("<td>none</td><td class=\"num pass\">4</td><td class=\"num\">0</td><td class=\"m fail\"></td>"),
            std::string::npos);
}

// The notice has two causes: more iterations than the page shows, or a record that was itself cut
// short. 1500 iterations give 1000 blocks and a notice, 300 marked as cut give 300 blocks and a
// notice naming 300, and exactly 1000 uncut ones give none.
TEST(DataRunHtmlTest, AtMostAThousandIterationBlocksAndTheNotice) {
  struct Case {
    std::size_t rows;
    bool truncated;
    std::size_t blocks;
    std::string notice;  //!< empty: none
  };
  for (const auto& c : std::vector<Case>{
           {1500, false, 1000, "Showing the first 1000 iterations; the tables above cover the whole run."},
           {300, true, 300, "Showing the first 300 iterations; the tables above cover the whole run."},
           {1000, false, 1000, ""}}) {
    SCOPED_TRACE(c.rows);
    DataRunRecord r = html_record(c.rows);
    r.rows_truncated = c.truncated;
    const std::string page = render_data_run_html(r);
    // The tag is left unclosed in the search so that blocks written as "<details open>" would
    // count too.
    EXPECT_EQ(count_of(page, "<details"), c.blocks);
    EXPECT_EQ(count_of(page, "Showing the first"), c.notice.empty() ? 0u : 1u);
    if (!c.notice.empty()) {
      // The notice stands right before the first block, which is closed because its iteration
      // passed.
      EXPECT_NE(page.find("<h2>Iterations</h2><p class=\"muted\">" + c.notice + "</p><details>"), std::string::npos);
    }
  }
}

TEST(DataRunHtmlTest, IterationBlocksShowOutcomeStepsAndTests) {
  DataRunRecord r = html_record(0);
  DataRunRow failed = html_row(0, CellOutcome::Fail);
  // The iteration is an error while its step stays a failure, so the page has to show "ERROR" in
  // the block's heading and "FAIL (500)" at the step, each from its own field.
  failed.outcome = CellOutcome::Error;
  failed.steps[0].error = "The server answered 500 Internal Server Error.";
  // One result of each status, for the three marks: a tick, a cross and a dash. The failed one
  // carries angle brackets to show that messages are escaped.
  failed.steps[0].tests = {ScriptTestResult{"status", "passed", std::nullopt},
                           ScriptTestResult{"body", "failed", std::string("expected <ok>")},
                           ScriptTestResult{"later", "skipped", std::nullopt}};
  // The copy is made after the error and the tests are set, so both are removed again from the
  // second step. Its column 9 is not in the record, which makes the page fall back to the name
  // "Request" with an empty method.
  failed.steps.push_back(failed.steps[0]);
  failed.steps[1].column = 9;
  failed.steps[1].tests.clear();
  failed.steps[1].error.reset();
  failed.note = "setNextRequest(\"x\") in \u201cGet user\u201d: no request with that name or id is in this run, so the "
                "iteration ended.";
  DataRunRow skipped = html_row(1, CellOutcome::Skipped);
  // This label equals the block's own heading, so the page leaves out the brackets it writes for
  // other labels: "Iteration 2" here, "Iteration 1 (user 1)" above.
  skipped.label = "Iteration 2";
  skipped.steps[0].summary = "SKIPPED";
  skipped.steps[0].outcome = CellOutcome::Skipped;
  r.rows = {failed, skipped};
  const std::string page = render_data_run_html(r);
  EXPECT_NE(page.find("<details open><summary><span class=\"fail\">ERROR</span> Iteration 1 (user 1) <span "
                      "class=\"muted\">\u00b7 2 request(s) \u00b7 12 ms</span></summary><div class=\"step\"><span "
                      "class=\"m\">GET</span> <b>Get user</b> <span class=\"fail\">FAIL (500)</span> <span "
                      "class=\"muted\">\u00b7 12 ms \u00b7 2.0 KB</span><div class=\"m url muted\">"
                      "http://127.0.0.1:8080/users/1</div><div class=\"t fail\">The server answered 500 Internal Server "
                      "Error.</div><div class=\"t\"><span class=\"pass\">\u2713</span> status</div><div "
                      "class=\"t\"><span class=\"fail\">\u2717</span> body <span class=\"m fail\">expected "
                      "&lt;ok&gt;</span></div><div class=\"t\"><span class=\"muted\">\u2013</span> later</div></div>"
                      "<div class=\"step\"><span class=\"m\"></span> <b>Request</b> <span class=\"fail\">FAIL "
                      "(500)</span>"),
            std::string::npos)
      << page;
  // The note comes after the steps, as the last thing in the block, with its straight quotes
  // escaped and its curly ones left as they are.
  EXPECT_NE(page.find("</div><div class=\"warn\">setNextRequest(&quot;x&quot;) in \u201cGet user\u201d: no request "
                      "with that name or id is in this run, so the iteration ended.</div></details>"),
            std::string::npos);
  // A skipped iteration stays closed, unlike the errored one, which is written with "open".
  EXPECT_NE(page.find("<details><summary><span class=\"muted\">SKIPPED</span> Iteration 2 <span class=\"muted\">"),
            std::string::npos);
  // This matches the step and not the block's heading, where "Iteration 2" stands between the two
  // spans.
  EXPECT_NE(page.find("<span class=\"muted\">SKIPPED</span> <span class=\"muted\">\u00b7 12 ms"), std::string::npos);
}

TEST(DataRunHtmlTest, TextsFromTheRecordAreEscaped) {
  DataRunRecord r = html_record(1);
  // The literal is split because a hex escape takes all hex digits that follow: "\x01b" would be
  // the single character 0x1b. The page has to drop the control character and keep the tab and the
  // line break.
  r.rows[0].label = "a\x01" "b\tc\nd";
  r.stats.tests = {TestStat{0, "<&'\">", 1, 0, 0, std::nullopt, std::nullopt}};
  r.scope_label = "Shop <script>alert(1)</script>";
  const std::string page = render_data_run_html(r);
  EXPECT_NE(page.find("<td>&lt;&amp;&#39;&quot;&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("Iteration 1 (ab\tc\nd)"), std::string::npos);
  EXPECT_EQ(page.find('\x01'), std::string::npos);
  // The report has no script element of its own, so this search over the whole page covers each
  // place where the scope label is written, the title as well as the heading.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Shop &lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
}

TEST(DataRunHtmlTest, DurationAndSizeTexts) {
  struct Duration {
    double ms;
    std::string text;
  };
  // The unit is chosen before rounding: 999.6 is below 1000 and so reads "1000 ms", while 1000
  // reads "1.00 s". A half rounds up, 0.5 to "1 ms", and negative or NaN durations read "0 ms".
  for (const auto& c : std::vector<Duration>{{0, "0 ms"}, {999.4, "999 ms"}, {999.6, "1000 ms"}, {1000, "1.00 s"},
                                             {61234, "61.23 s"}, {0.5, "1 ms"}, {-3, "0 ms"},
                                             {std::numeric_limits<double>::quiet_NaN(), "0 ms"}}) {
    EXPECT_EQ(format_report_duration(c.ms), c.text) << c.ms;
  }
  struct Size {
    std::uint64_t bytes;
    std::string text;
  };
  // Here too the unit comes first: 1048575 bytes are one short of a megabyte and read "1024.0 KB".
  // Megabytes are the largest unit, so 5 GiB read "5120.0 MB". The ull suffix keeps the shift from
  // overflowing an int.
  for (const auto& c : std::vector<Size>{{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
                                         {1048576, "1.0 MB"}, {5ull << 30, "5120.0 MB"}}) {
    EXPECT_EQ(format_report_size(c.bytes), c.text) << c.bytes;
  }
}

//! A record with a failed iteration, tests, a message and hostile texts.
DataRunRecord html_page_record() {
  DataRunRecord r = html_record(30);
  // The one failed iteration of the 30. The counts set below agree with it: one failed iteration,
  // and 29 passes and 1 failure for the test. The browser test relies on it being the only block
  // that is open.
  r.rows[3] = html_row(3, CellOutcome::Fail);
  r.rows[3].steps[0].error = "The server answered 500 Internal Server Error.";
  r.rows[3].steps[0].tests = {ScriptTestResult{"status <200>", "failed", std::string("expected 200 & got 500")}};
  r.stats.tests = {TestStat{0, "status <200>", 29, 1, 0, "expected 200 & got 500", 3}};
  r.summary.progress.rows_failed = 1;
  r.summary.message = "A \"quoted\" message & more";
  return r;
}

TEST(DataRunHtmlTest, TidyFindsNoErrors) {
  testing::TempDir dir;
  const auto file = dir / "report.html";
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before tidy reads it.
  std::ofstream(file, std::ios::binary) << render_data_run_html(html_page_record());
  // tidy exits 2 on errors and 1 on warnings only; -e prints both, errors counted last.
  const std::string report = testing::shell_output("tidy -e -q " + testing::shell_quote(file.string()) +
                                                   " 2>&1; test $? -lt 2 && echo tidy-ok");
  // The marker is printed only for an exit code below 2. A shell that cannot find tidy returns
  // 127, so a missing tool fails the test instead of passing it.
  EXPECT_NE(report.find("tidy-ok"), std::string::npos) << report;
  EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
}

TEST(DataRunHtmlTest, ChromiumRendersThePageInBothSchemesWithoutOtherRequests) {
  testing::TempDir dir;
  const auto file = dir / "report.html";
  std::ofstream(file, std::ios::binary) << render_data_run_html(html_page_record());
  // Screenshots stay beside the build for a person to look at.
  const std::filesystem::path shots = std::filesystem::current_path() / "report-screenshots";
  std::filesystem::create_directories(shots);
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/runner/data_driven/report_page_check.mjs";
  // The script has to print JSON and nothing else: parse throws on other text, so a missing node
  // or a run ended by the 120 second limit without output fails the test here.
  const auto seen = nlohmann::json::parse(testing::shell_output(
      "timeout 120 node " + testing::shell_quote(script) + " " + testing::shell_quote(file.string()) + " " +
      testing::shell_quote(shots.string())));
  EXPECT_EQ(seen["other_requests"], nlohmann::json::array());
  // These are the computed colours of the report's style sheet, so a change to its palette has to
  // be made here as well.
  EXPECT_EQ(seen["schemes"]["light"]["background"], "rgb(247, 247, 248)");
  EXPECT_EQ(seen["schemes"]["dark"]["background"], "rgb(17, 17, 19)");
  EXPECT_EQ(seen["schemes"]["dark"]["text"], "rgb(236, 236, 239)");
  for (const char* scheme : {"light", "dark"}) {
    SCOPED_TRACE(scheme);
    // Eight cards, the same ones the head test spells out. The 30 blocks are below the page's
    // limit of 1000, so all iterations appear.
    EXPECT_EQ(seen["schemes"][scheme]["cards"], 8);
    EXPECT_EQ(seen["schemes"][scheme]["blocks"], 30);
    EXPECT_EQ(seen["schemes"][scheme]["open_blocks"], 1);
    EXPECT_EQ(seen["schemes"][scheme]["title"], "Shop \u00b7 Run report");
    // The size is a rough check that a picture was really written; file_size throws if the file
    // does not exist.
    EXPECT_GT(std::filesystem::file_size(seen["schemes"][scheme]["screenshot"].get<std::string>()), 1000u);
  }
}

}  // namespace
}  // namespace corvanite
