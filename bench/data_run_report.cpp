// Rendering the reports of a large stored run: a 5,000-iteration record of 10 steps each
// (tests passed, failed and skipped, failed statuses and errors among them) rendered as
// JUnit XML and as the HTML page, against python3's junit_xml (Debian python3-junit.xml)
// building the same suites from the run's JSON report, in interleaved rounds. Figures are
// milliseconds per report; the sizes of the three texts and the ratios are printed.
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench_data_run_report [rounds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/interleaved.h"
#include "core/runner/data_driven/report/data_run_export.h"
#include "core/runner/data_driven/report/html_report.h"
#include "core/runner/data_driven/report/junit_report.h"

namespace {

using namespace corvanite;

// The suites of render_data_run_junit, built with junit_xml from the JSON report; prints
// the seconds taken after the JSON was read, then the size of the XML text.
constexpr const char* kJunitXmlSide = R"py(
import json, sys, time
from junit_xml import TestSuite, TestCase, to_xml_report_string
record = json.load(open(sys.argv[1]))
start = time.perf_counter()
columns = record["columns"]
suites = []
for row in record["rows"]:
    title = "Iteration %d" % (row["index"] + 1)
    if row["label"] != title:
        title += " (%s)" % row["label"]
    for position, step in enumerate(row["steps"]):
        column = columns[step["column"]] if step["column"] < len(columns) else None
        name = column["name"] if column else "Request"
        folder = column["folder_path"] if column else None
        classname = record["scope_label"] + "." + (folder.replace("/", ".") + "." if folder else "") + name
        seconds = step["duration_ms"] / 1000
        message = step["error"] if step["error"] is not None else step["summary"]
        cases = []
        if step["tests"]:
            for test in step["tests"]:
                case = TestCase(test["name"], classname, 0)
                if test["status"] == "failed":
                    case.add_failure_info(test["error"] or "", failure_type="AssertionFailure")
                elif test["status"] != "passed":
                    case.add_skipped_info()
                cases.append(case)
            if step["outcome"] == "error" or (step["outcome"] == "fail" and step["tests_failed"] == 0):
                case = TestCase("Request", classname, seconds)
                case.add_error_info(message, error_type="RequestError")
                cases.append(case)
        else:
            case = TestCase(step["summary"], classname, seconds)
            if step["outcome"] == "fail":
                case.add_failure_info(message, failure_type="StatusFailure")
            elif step["outcome"] == "error":
                case.add_error_info(message, error_type="RequestError")
            elif step["outcome"] == "skipped":
                case.add_skipped_info()
            cases.append(case)
        suites.append(TestSuite(title + " / " + name, cases, id="%d-%d" % (row["index"] + 1, position),
                                timestamp=record["summary"]["started_at"],
                                properties={"url": step["url"], "status": str(step["status_code"])}))
text = to_xml_report_string(suites, prettyprint=True)
print(time.perf_counter() - start)
print(len(text.encode("utf-8")))
)py";

// Builds the same record on every call: outcomes, durations and texts follow from the row and step
// numbers alone. The per-request and per-test statistics are fixed figures, not counted from the
// cells. Needs at least 3 iterations, because `iterations - 3` is unsigned and would wrap below
// that; 5,000 gives 4,997.
DataRunRecord large_record(std::uint32_t iterations, std::uint32_t steps) {
  DataRunRecord r;
  r.run_id = "bench-run";
  r.scope_label = "Shop / API";
  r.environment_name = "Staging";
  r.dataset_source = "people.csv";
  for (std::uint32_t s = 0; s < steps; ++s) {
    // The ampersand in the names, like the angle brackets in the URLs and the quotes in a test
    // name further down, makes the XML and HTML writers escape text. Even columns have a folder
    // and odd ones none, so the Python script takes both ways of building a class name: column 0
    // becomes `Shop / API.api.users.Request 0 & co`, column 1 `Shop / API.Request 1 & co`.
    r.columns.push_back(DataRunColumn{fmt::format("req-{}", s), fmt::format("Request {} & co", s), "GET",
                                      s % 2 == 0 ? std::optional<std::string>("api/users") : std::nullopt});
    r.stats.requests.push_back(RequestStat{.column = s, .request_id = fmt::format("req-{}", s),
                                           .name = fmt::format("Request {} & co", s), .method = "GET",
                                           .folder_path = std::nullopt, .runs = iterations, .passed = iterations, .avg_ms = 12.5,
                                           .min_ms = 1, .max_ms = 250});
    r.stats.tests.push_back(TestStat{s, "status is 200", iterations - 3, 3, 0, "expected 200, got 500", 7});
  }
  for (std::uint32_t i = 0; i < iterations; ++i) {
    // The label differs from "Iteration N", so the Python script appends it in parentheses to each
    // suite title.
    DataRunRow row{i, fmt::format("user-{}@example.test", i), CellOutcome::Pass, {}, 0, std::nullopt};
    for (std::uint32_t s = 0; s < steps; ++s) {
      DataRunCell cell;
      cell.column = s;
      cell.status_code = 200;
      // Spreads durations over 10 to 99 ms: row 3, step 2 gives 10 + 23 = 33, and row 13, step 0
      // gives 10 + 91 % 90 = 11.
      cell.duration_ms = 10.0 + (i * 7 + s) % 90;
      cell.size_bytes = 512 + s;
      cell.url = fmt::format("http://127.0.0.1:8080/api/users/{}?step={}&q=<x>", i, s);
      // Shifts the pattern by one column a row. In row 0, steps 0 and 7 get a failed status, steps
      // 1 and 8 an error, and the other six carry tests; in row 1, the failed status is at step 6
      // and the errors at steps 0 and 7.
      switch ((i + s) % 7) {
        case 0:
          // No tests are set here or in the error case, so the Python script writes a single test
          // case for the step, with `error` as its message because that is preferred to `summary`.
          cell.outcome = CellOutcome::Fail;
          cell.status_code = 500;
          cell.summary = "FAIL (500)";
          cell.error = "The server answered 500 Internal Server Error.";
          break;
        case 1:
          cell.outcome = CellOutcome::Error;
          // Status 0 stands for a request that got no answer.
          cell.status_code = 0;
          cell.summary = "ERROR: Connection refused";
          cell.error = "Connection refused (os error 111)";
          break;
        default:
          cell.outcome = CellOutcome::Pass;
          cell.summary = "PASS (200)";
          // One test passes, one depends on the row and step, and one is skipped, so all three
          // kinds of test case are rendered.
          cell.tests = {ScriptTestResult{"status is 200", "passed", std::nullopt},
                        ScriptTestResult{"body has \"id\"", (i + s) % 5 == 0 ? "failed" : "passed",
                                         (i + s) % 5 == 0 ? std::optional<std::string>("expected 'id' in body") : std::nullopt},
                        ScriptTestResult{"later", "skipped", std::nullopt}};
          cell.tests_passed = 2;
          // The same condition as in the test list above, so that counters and outcome agree with
          // it. Row 0, step 5 has one test passed, one failed and one skipped. Step 0 also divides
          // by 5 but went to the first case. With `tests_failed` at 1, the Python script adds no
          // extra "Request" error to the step.
          if ((i + s) % 5 == 0) {
            cell.outcome = CellOutcome::Fail;
            cell.tests_passed = 1;
            cell.tests_failed = 1;
            cell.summary = "FAIL (200)";
          }
      }
      row.duration_ms += cell.duration_ms;
      row.steps.push_back(std::move(cell));
    }
    r.rows.push_back(std::move(row));
  }
  r.summary.run_id = r.run_id;
  r.summary.total_rows = iterations;
  r.summary.progress.rows_done = iterations;
  r.summary.progress.elapsed_ms = 123456.7;
  r.summary.started_at = "2026-12-28T03:00:00+00:00";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-report-{}", ::getpid());
  std::filesystem::create_directories(work);
  // Built once, outside the timing, and shared by all rounds: 50,000 cells that the renderers only
  // read.
  const DataRunRecord record = large_record(5000, 10);
  // This export is the Python side's input, so all three sides render the same data.
  auto json_text = export_data_run(record, DataRunExportFormat::Json);
  if (!json_text) {
    std::fprintf(stderr, "json: %s\n", json_text.error().message.c_str());
    return 1;
  }
  // The stream is a temporary, closed at the end of the statement, so the whole text is on its way
  // to the file before Python opens it.
  std::ofstream(work / "run.json") << *json_text;
  std::ofstream(work / "side.py") << kJunitXmlSide;

  std::size_t junit_bytes = 0, html_bytes = 0, python_bytes = 0;
  // Runs one render and returns its milliseconds. The text outlives the second clock reading, so
  // neither taking its size nor freeing it is timed. `bytes` is overwritten each round, leaving
  // the size from the last one.
  const auto timed = [](auto render, std::size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = render();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bytes = text.size();
    return ms;
  };
  // Returns the time the script measured itself, so starting Python and loading the JSON are left
  // out: a printed 0.25 becomes 250 ms. A failure returns -1 and leaves `python_bytes` as it was.
  const auto python_ms = [&]() -> double {
    const std::string command =
        fmt::format("/usr/bin/python3 '{}' '{}'", (work / "side.py").string(), (work / "run.json").string());
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    char seconds[64] = {}, size[64] = {};
    // The order follows the script's output: first the seconds, then the size.
    const bool read = std::fgets(seconds, sizeof seconds, out) != nullptr && std::fgets(size, sizeof size, out) != nullptr;
    // `pclose` comes first in the condition so that the child is waited for even when a line could
    // not be read.
    if (::pclose(out) != 0 || !read) return -1;
    python_bytes = static_cast<std::size_t>(std::atoll(size));
    return std::atof(seconds) * 1e3;
  };
  // The order of the sides matters: the time ratio below takes the JUnit renderer from
  // `spreads[0]` and Python from `spreads[2]`.
  const auto compared = bench::compare_interleaved(
      "reports of a 5,000 x 10 run", "ms per report", rounds,
      {{"render_data_run_junit", [&] { return timed([&] { return render_data_run_junit(record); }, junit_bytes); }},
       {"render_data_run_html (1,000 blocks)", [&] { return timed([&] { return render_data_run_html(record); }, html_bytes); }},
       {"python3 junit_xml from the JSON report", python_ms}});
  // Printed even after a failed comparison, so the ratio falls back to 0 when Python never
  // reported a size.
  std::printf("sizes: JUnit %.1f MB, HTML %.1f MB, junit_xml %.1f MB; JUnit / junit_xml size %.2f\n",
              junit_bytes / 1048576.0, html_bytes / 1048576.0, python_bytes / 1048576.0,
              python_bytes > 0 ? static_cast<double>(junit_bytes) / static_cast<double>(python_bytes) : 0.0);
  if (compared.ok) {
    // Below 1 means the JUnit renderer is quicker: 0.050 is a twentieth of Python's time.
    std::printf("time, render_data_run_junit / junit_xml: %.3f\n", compared.spreads[0].median / compared.spreads[2].median);
  }
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return compared.ok ? 0 : 1;
}
