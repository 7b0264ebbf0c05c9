// The JUnit XML report of a stored run: its exact layout, the counting of tests,
// failures, errors and skips per step, class names, times and escaping; and every
// fixture report read by xmllint and by python3-junitparser, whose counts must equal ours.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/data_driven/report/junit_report.h"
#include "core/runner/data_driven/report/report_markup.h"
#include "core/util/html_escape.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// The status code follows the outcome: 0 for Error, where no response exists, and 200 for the
// rest. A Fail cell therefore also carries 200 until a test overrides it. The column is left at
// its default, which the expected reports show as the first one, Login. Test counters, tests and
// error stay at their defaults too, so each test sets just what it is about.
DataRunCell junit_cell(CellOutcome outcome, std::string summary, double duration_ms = 12.0) {
  DataRunCell cell;
  cell.outcome = outcome;
  cell.summary = std::move(summary);
  cell.duration_ms = duration_ms;
  cell.status_code = outcome == CellOutcome::Error ? 0 : 200;
  cell.url = "http://127.0.0.1:8080/users";
  return cell;
}

// The values fill the result by position: name, status, error. The status is free text and not an
// enum, which lets a test pass a word the report does not know, such as "pending".
ScriptTestResult junit_test(std::string name, std::string status, std::optional<std::string> error = std::nullopt) {
  return {std::move(name), std::move(status), std::move(error)};
}

//! A run of scope "Shop" with Login (folder auth/admin) and Logout (no folder), and one
//! iteration holding `steps`.
DataRunRecord junit_record(std::vector<DataRunCell> steps, std::string label = "Iteration 1") {
  DataRunRecord r;
  r.run_id = "r-1";
  r.scope_label = "Shop";
  // A cell names its request by its index in this list: 0 gives Login, whose folder adds
  // "auth.admin" to the class name, and 1 gives Logout, which has no folder part.
  r.columns = {DataRunColumn{"req-1", "Login", "POST", "auth/admin"}, DataRunColumn{"req-2", "Logout", "GET", std::nullopt}};
  r.summary.started_at = "2026-12-28T03:00:00+00:00";
  // The root element's time comes from this value, 1500 ms as "1.500", and not from adding up the
  // steps' durations.
  r.summary.progress.elapsed_ms = 1500;
  // Without steps the record has no row at all, rather than a row with an empty step list. The
  // row's own outcome is Pass whatever the steps hold, so the failures and errors the tests expect
  // can come only from the steps.
  if (!steps.empty()) r.rows = {DataRunRow{0, std::move(label), CellOutcome::Pass, std::move(steps), 1.0, std::nullopt}};
  return r;
}

TEST(DataRunJunitTest, ARecordWithoutRowsIsThreeLines) {
  DataRunRecord r = junit_record({});
  // Overrides the 1500 ms of the helper, so that zero is also shown with its three decimals.
  r.summary.progress.elapsed_ms = 0;
  EXPECT_EQ(render_data_run_junit(r),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"Shop\" tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\" time=\"0.000\">\n"
            "</testsuites>\n");
}

TEST(DataRunJunitTest, StepsWithoutTestsAreOneCaseEachWithTheirOwnIds) {
  // 1234.5678 ms is 1.2345678 s, which rounds to "1.235". The suite and its single test case must
  // both show it.
  DataRunCell passed = junit_cell(CellOutcome::Pass, "PASS (200)", 1234.5678);
  DataRunCell failed = junit_cell(CellOutcome::Fail, "FAIL (500)", 0);
  // Moves the step to Logout. The suite ids count iterations from one and steps from zero, so the
  // second step of the first iteration is "1-1".
  failed.column = 1;
  failed.status_code = 500;
  // The ampersand has to reach the url property as "&amp;", or the document would not be
  // well-formed XML.
  failed.url = "http://127.0.0.1:8080/users?a=1&b=2";
  // The whole text is compared, so attribute order, indentation and line ends are all part of what
  // is fixed here. The root adds up the suites' counters, 2 tests and 1 failure, while its time of
  // 1.500 differs from the steps' sum of 1.235.
  EXPECT_EQ(
      render_data_run_junit(junit_record({passed, failed})),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites name=\"Shop\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"1.500\">\n"
      "    <testsuite name=\"Iteration 1 / Login\" id=\"1-0\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\" "
      "time=\"1.235\" timestamp=\"2026-12-28T03:00:00+00:00\">\n"
      "      <properties><property name=\"url\" value=\"http://127.0.0.1:8080/users\"/><property name=\"status\" "
      "value=\"200\"/></properties>\n"
      "      <testcase name=\"PASS (200)\" classname=\"Shop.auth.admin.Login\" time=\"1.235\"></testcase>\n"
      "    </testsuite>\n"
      "    <testsuite name=\"Iteration 1 / Logout\" id=\"1-1\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" "
      "time=\"0.000\" timestamp=\"2026-12-28T03:00:00+00:00\">\n"
      "      <properties><property name=\"url\" value=\"http://127.0.0.1:8080/users?a=1&amp;b=2\"/><property "
      "name=\"status\" value=\"500\"/></properties>\n"
      "      <testcase name=\"FAIL (500)\" classname=\"Shop.Logout\" time=\"0.000\"><failure type=\"StatusFailure\" "
      "message=\"FAIL (500)\"/></testcase>\n"
      "    </testsuite>\n"
      "</testsuites>\n");
}

TEST(DataRunJunitTest, CountsAndChildrenFollowTheStepsOutcomeAndTests) {
  struct Case {
    std::string what;
    // Rendered as the only step of a one-row record, so that the suite and the root must show the
    // same counters.
    DataRunCell step;
    std::string counts;               //!< the suite's counter attributes
    std::vector<std::string> present;  //!< fragments the document holds
    // Fragments that must not occur anywhere in the document.
    std::vector<std::string> absent;
  };
  // The failure lies in a test and the cell has no error text, so the report holds the two tests
  // alone and no extra "Request" case.
  DataRunCell asserted = junit_cell(CellOutcome::Fail, "FAIL (200)");
  asserted.tests = {junit_test("status", "passed"), junit_test("body", "failed", "expected 200")};
  asserted.tests_passed = 1;
  asserted.tests_failed = 1;
  // Here every test passed but the request itself has an error. The report adds a test case named
  // "Request" to carry it, which makes 2 tests and 1 error out of one listed test, and 0 failures
  // although the outcome is Fail.
  DataRunCell request_failed = junit_cell(CellOutcome::Fail, "FAIL (500)");
  request_failed.tests = {junit_test("status", "passed")};
  request_failed.tests_passed = 1;
  request_failed.error = "Status 500";
  DataRunCell skipped_test = junit_cell(CellOutcome::Pass, "PASS (200)");
  skipped_test.tests = {junit_test("later", "skipped")};
  // "pending" is none of passed, failed or skipped. It must still land in a counter, and the
  // expected one is skipped.
  DataRunCell unknown_status = junit_cell(CellOutcome::Pass, "PASS (200)");
  unknown_status.tests = {junit_test("odd", "pending")};
  // Summary and error differ on purpose: the expected message is the longer error text, so the
  // report must prefer the error over the summary.
  DataRunCell no_response = junit_cell(CellOutcome::Error, "ERROR: Connection refused");
  no_response.error = "Connection refused (os error 111)";
  // No error text is set, so the message has to fall back to the summary. The passed test keeps
  // its own case beside the added "Request" case.
  DataRunCell error_with_tests = junit_cell(CellOutcome::Error, "ERROR: Test script: boom");
  error_with_tests.tests = {junit_test("status", "passed")};
  DataRunCell skipped_step = junit_cell(CellOutcome::Skipped, "SKIPPED");
  // With neither tests nor an error, the step becomes a single case whose failure is of type
  // StatusFailure and takes its message from the summary.
  DataRunCell fail_without_error = junit_cell(CellOutcome::Fail, "FAIL (404)");
  // Two forms of time appear below. A case made from a test has time "0", as a test result carries
  // no duration, while a case that stands for the request shows the step's 12 ms as "0.012".
  const std::vector<Case> cases{
      {"a failed assertion", asserted, R"j(tests="2" failures="1" errors="0" skipped="0")j",
       {R"j(<testcase name="status" classname="Shop.auth.admin.Login" time="0"></testcase>)j",
        R"j(<testcase name="body" classname="Shop.auth.admin.Login" time="0"><failure type="AssertionFailure" message="expected 200"/></testcase>)j"},
       {R"j(name="Request")j"}},
      {"a failed request whose tests passed", request_failed, R"j(tests="2" failures="0" errors="1" skipped="0")j",
       {R"j(<testcase name="Request" classname="Shop.auth.admin.Login" time="0.012"><error type="RequestError" message="Status 500"/></testcase>)j"},
       {}},
      {"a skipped test", skipped_test, R"j(tests="1" failures="0" errors="0" skipped="1")j",
       {R"j(<testcase name="later" classname="Shop.auth.admin.Login" time="0"><skipped/></testcase>)j"}, {}},
      {"a test of another status counts as skipped", unknown_status, R"j(tests="1" failures="0" errors="0" skipped="1")j",
       {"<skipped/>"}, {}},
      {"no response", no_response, R"j(tests="1" failures="0" errors="1" skipped="0")j",
       {R"j(<error type="RequestError" message="Connection refused (os error 111)"/>)j"}, {}},
      {"an error after tests, without an error text", error_with_tests, R"j(tests="2" failures="0" errors="1" skipped="0")j",
       {R"j(<testcase name="Request" classname="Shop.auth.admin.Login" time="0.012"><error type="RequestError" message="ERROR: Test script: boom"/></testcase>)j"},
       {}},
      {"a skipped step", skipped_step, R"j(tests="1" failures="0" errors="0" skipped="1")j",
       {R"j(<testcase name="SKIPPED" classname="Shop.auth.admin.Login" time="0.012"><skipped/></testcase>)j"}, {}},
      {"a failed status without an error text", fail_without_error, R"j(tests="1" failures="1" errors="0" skipped="0")j",
       {R"j(<failure type="StatusFailure" message="FAIL (404)"/>)j"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = render_data_run_junit(junit_record({c.step}));
    // The one suite's counters, and the same totals on the root.
    EXPECT_NE(text.find(R"j(id="1-0" )j" + c.counts), std::string::npos) << text;
    // The name and the counters are searched as one piece, so the match can only be on the root
    // element and not on the suite.
    EXPECT_NE(text.find(R"j(<testsuites name="Shop" )j" + c.counts), std::string::npos) << text;
    for (const auto& fragment : c.present) EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
    for (const auto& fragment : c.absent) EXPECT_EQ(text.find(fragment), std::string::npos) << fragment << "\n" << text;
  }
}

TEST(DataRunJunitTest, ClassNamesComeFromScopeFolderAndRequest) {
  struct Case {
    std::uint32_t column;
    std::string suite_name;
    std::string class_name;
  };
  // Slashes in the folder turn into dots, and a missing folder adds no empty part between two
  // dots. Column 7 lies beyond the two columns of the record, so its name falls back to "Request"
  // instead of being read from outside the list.
  for (const auto& c : std::vector<Case>{{0, "Iteration 1 / Login", "Shop.auth.admin.Login"},
                                         {1, "Iteration 1 / Logout", "Shop.Logout"},
                                         {7, "Iteration 1 / Request", "Shop.Request"}}) {
    SCOPED_TRACE(c.class_name);
    DataRunCell step = junit_cell(CellOutcome::Pass, "PASS (200)");
    step.column = c.column;
    const std::string text = render_data_run_junit(junit_record({step}));
    // Both searches include the opening and closing quotes, so a name that is merely longer or
    // shorter than the expected one does not match.
    EXPECT_NE(text.find("<testsuite name=\"" + c.suite_name + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("classname=\"" + c.class_name + "\""), std::string::npos) << text;
  }
}

TEST(DataRunJunitTest, IterationTitlesAndEscaping) {
  struct TitleCase {
    std::uint32_t index;
    std::string label;
    std::string title;
  };
  // The index counts from zero and the title from one. A label that already equals the title, as
  // "Iteration 3" at index 2, is not repeated. At index 1 the label "Iteration 1" belongs to
  // another number, so it is kept in brackets.
  for (const auto& c : std::vector<TitleCase>{{0, "alice", "Iteration 1 (alice)"},
                                              {2, "Iteration 3", "Iteration 3"},
                                              {1, "Iteration 1", "Iteration 2 (Iteration 1)"},
                                              {3, "Row 4", "Iteration 4 (Row 4)"}}) {
    EXPECT_EQ(iteration_title(c.index, c.label), c.title);
  }
  struct EscapeCase {
    std::string text;
    std::string escaped;
  };
  // Five markup characters become entities, control characters such as 0x01 and 0x1f are dropped,
  // and tab, line feed and carriage return stay. The letter z ends the hex escape before it; a hex
  // digit in its place would become part of the character's value.
  for (const auto& c : std::vector<EscapeCase>{{"<&'\">", "&lt;&amp;&#39;&quot;&gt;"},
                                               {"a\x01z\x1f", "az"},
                                               {"tab\tline\ncr\r", "tab\tline\ncr\r"},
                                               {"\u00e9\u2713 plain", "\u00e9\u2713 plain"},
                                               {"", ""}}) {
    EXPECT_EQ(escaped_html(c.text), c.escaped);
  }
}

//! Records that hold every kind of step, and names a reader could choke on.
std::vector<DataRunRecord> junit_fixture_records() {
  DataRunCell asserted = junit_cell(CellOutcome::Fail, "FAIL (200)");
  // Quotes, an ampersand and angle brackets stand both in a name and in a message, since each ends
  // up inside an XML attribute.
  asserted.tests = {junit_test("status is \"ok\" & <fast>", "passed"), junit_test("body", "failed", "expected 'a' < b")};
  asserted.tests_passed = 1;
  asserted.tests_failed = 1;
  DataRunCell errored = junit_cell(CellOutcome::Error, "ERROR: refused");
  // The line break puts a second line into the error's message attribute.
  errored.error = "Connection refused\nsecond line";
  DataRunCell skipped = junit_cell(CellOutcome::Skipped, "SKIPPED");
  DataRunCell redirected = junit_cell(CellOutcome::Pass, "PASS (200)");
  redirected.url = "http://127.0.0.1:8080/landing?from=%2Fold&x=<y>";
  // The step passed, yet its only test was skipped, so the suite must count one skip and no
  // failure.
  redirected.tests = {junit_test("skip me", "skipped")};
  DataRunCell failed_status = junit_cell(CellOutcome::Fail, "FAIL (500)");
  failed_status.column = 1;
  // The 0x01 in the label stands between two spaces. Once it is dropped both spaces remain, which
  // the name check at the end of the file relies on.
  DataRunRecord mixed = junit_record({asserted, errored, skipped, redirected, failed_status}, "row \x01 \"q\" & <b>");
  mixed.scope_label = "Shop & \"Co\" <dev>";
  // A row without any step, placed between two rows that have some.
  mixed.rows.push_back(DataRunRow{1, "Iteration 2", CellOutcome::Pass, {}, 0, std::nullopt});
  mixed.rows.push_back(DataRunRow{2, "Iteration 3", CellOutcome::Pass, {junit_cell(CellOutcome::Pass, "PASS (200)")}, 1, std::nullopt});
  // The order matters: the last test takes the mixed record both as the last one and by its file
  // name, report-2.xml, so new records belong before it only if that name changes too.
  return {junit_record({}), junit_record({junit_cell(CellOutcome::Pass, "PASS (200)")}), mixed};
}

//! Our counters of a document: the root's, then each suite's, as "tests failures errors skipped".
std::vector<std::string> junit_counters(const std::string& text) {
  std::vector<std::string> out;
  // The pattern holds a raw quote, and quotes inside values are escaped, so it finds real
  // attributes only. Stepping on by one after a match keeps the search from finding the same place
  // again.
  for (std::size_t at = 0; (at = text.find(" tests=\"", at)) != std::string::npos; ++at) {
    unsigned tests = 0, failures = 0, errors = 0, skipped = 0;
    // The format also fixes the order of the four attributes. An element whose counters came in
    // another order would yield fewer than four values and be left out, and the comparison with
    // the parser's lines would then fail.
    if (std::sscanf(text.c_str() + at, " tests=\"%u\" failures=\"%u\" errors=\"%u\" skipped=\"%u\"", &tests, &failures,
                    &errors, &skipped) == 4) {
      out.push_back(fmt::format("{} {} {} {}", tests, failures, errors, skipped));
    }
  }
  return out;
}

// python3-junitparser counts each suite from its test cases and their results, as CI
// tools do, instead of trusting the attributes.
constexpr const char* kJunitparserCounts = R"py(
import sys
from junitparser import JUnitXml, Failure, Error, Skipped
xml = JUnitXml.fromfile(sys.argv[1])
rows = []
totals = [0, 0, 0, 0]
for suite in xml:
    counts = [0, 0, 0, 0]
    for case in suite:
        counts[0] += 1
        for result in case.result:
            if isinstance(result, Failure): counts[1] += 1
            elif isinstance(result, Error): counts[2] += 1
            elif isinstance(result, Skipped): counts[3] += 1
    rows.append(counts)
    totals = [a + b for a, b in zip(totals, counts)]
for counts in [totals] + rows:
    print(*counts)
)py";

TEST(DataRunJunitTest, FixtureReportsReadInXmllintAndJunitparser) {
  testing::TempDir dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(dir / "counts.py") << kJunitparserCounts;
  int n = 0;
  for (const auto& record : junit_fixture_records()) {
    SCOPED_TRACE(n);
    const std::string text = render_data_run_junit(record);
    // The number goes up here, after the trace above has taken it, so the trace and the file name
    // agree.
    const auto file = dir / fmt::format("report-{}.xml", n++);
    std::ofstream(file, std::ios::binary) << text;
    (void)testing::shell_output("xmllint --noout " + testing::shell_quote(file.string()));
    const std::string read = testing::shell_output("/usr/bin/python3 " + testing::shell_quote((dir / "counts.py").string()) +
                                                   " " + testing::shell_quote(file.string()));
    std::string ours;
    // Builds the text that the script prints: the root's totals first, then one line per suite. A
    // record without rows gives the single line "0 0 0 0".
    for (const auto& line : junit_counters(text)) ours += line + "\n";
    EXPECT_EQ(read, ours) << text;
    EXPECT_TRUE(text.ends_with("</testsuites>\n"));
  }
  // The label's control character is gone; the names survive a real parser as written.
  const std::string mixed = render_data_run_junit(junit_fixture_records().back());
  // The raw byte would make the document ill-formed, since XML 1.0 does not allow it even as a
  // character reference.
  EXPECT_EQ(mixed.find('\x01'), std::string::npos);
  // Children are taken by position: root[0] is the first suite, root[0][0] its properties element,
  // and root[0][1] therefore its first test case.
  const std::string names = testing::shell_output(
      "/usr/bin/python3 -c " +
      testing::shell_quote("import sys, xml.etree.ElementTree as ET\n"
                           "root = ET.parse(sys.argv[1]).getroot()\n"
                           "print(root.get('name'))\n"
                           "print(root[0].get('name'))\n"
                           "print(root[0][1].get('name'))\n") +
      " " + testing::shell_quote((dir / "report-2.xml").string()));
  EXPECT_EQ(names, "Shop & \"Co\" <dev>\nIteration 1 (row  \"q\" & <b>) / Login\nstatus is \"ok\" & <fast>\n");
}

}  // namespace
}  // namespace corvanite
