#include "core/runner/data_driven/report/html_report.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "core/runner/data_driven/report/report_markup.h"
#include "core/util/html_escape.h"

namespace corvanite {
namespace {

// The page's style sheet: light colours by default, dark ones when the reader's system
// prefers them.
constexpr std::string_view kReportStyleSheet = R"css(
:root{--bg:#f7f7f8;--panel:#fff;--text:#18181b;--muted:#6b7280;--border:#e4e4e7;--pass:#15803d;--fail:#dc2626;--warn:#b45309;--chip:#f4f4f5}
@media (prefers-color-scheme: dark){:root{--bg:#111113;--panel:#1a1a1d;--text:#ececef;--muted:#9ca3af;--border:#2e2e33;--pass:#4ade80;--fail:#f87171;--warn:#fbbf24;--chip:#26262a}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif}
main{max-width:1200px;margin:0 auto;padding:24px 16px 64px}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:16px;margin:28px 0 10px}
.muted{color:var(--muted)}
.cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:10px;margin-top:16px}
.card{background:var(--panel);border:1px solid var(--border);border-radius:10px;padding:12px}
.card b{display:block;font-size:20px}
table{width:100%;border-collapse:collapse;background:var(--panel);border:1px solid var(--border);border-radius:10px;overflow:hidden}
th,td{text-align:left;padding:7px 10px;border-bottom:1px solid var(--border);vertical-align:top}
th{font-size:12px;color:var(--muted);font-weight:600}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
.pass{color:var(--pass)}
.fail{color:var(--fail)}
.warn{color:var(--warn)}
.pill{display:inline-block;padding:1px 8px;border-radius:99px;font-size:12px;font-weight:600;background:var(--chip)}
.m{font-family:ui-monospace,Consolas,monospace;font-size:12px}
.url{word-break:break-all}
details{background:var(--panel);border:1px solid var(--border);border-radius:10px;margin:6px 0;padding:6px 12px}
summary{cursor:pointer;font-weight:600}
.step{padding:6px 0;border-top:1px solid var(--border)}
.step:first-of-type{border-top:none}
.t{padding-left:18px;font-size:13px}
)css";

std::string_view status_label(DataRunStatus status) {
  switch (status) {
    case DataRunStatus::Running: return "Running";
    case DataRunStatus::Completed: return "Completed";
    case DataRunStatus::Stopped: return "Stopped";
    case DataRunStatus::Cancelled: return "Cancelled";
  }
  return "Completed";
}

std::string_view pass_or_fail(bool failed) { return failed ? "fail" : "pass"; }

//! The class and label of an outcome in an iteration's summary line.
struct OutcomeMark {
  std::string_view class_name;
  std::string_view label;
};
OutcomeMark outcome_mark(CellOutcome outcome) {
  switch (outcome) {
    case CellOutcome::Pass: return {"pass", "PASS"};
    case CellOutcome::Fail: return {"fail", "FAIL"};
    case CellOutcome::Error: return {"fail", "ERROR"};
    case CellOutcome::Skipped: return {"muted", "SKIPPED"};
  }
  return {"muted", "SKIPPED"};
}

std::string_view step_summary_class(CellOutcome outcome) {
  if (outcome == CellOutcome::Pass) return "pass";
  if (outcome == CellOutcome::Skipped) return "muted";
  return "fail";
}

//! `<tag class="…">` + escaped text + `</tag>`.
void append_html_element(std::string& page, std::string_view tag, std::string_view class_name, std::string_view text) {
  page += '<';
  page += tag;
  if (!class_name.empty()) {
    page += " class=\"";
    page += class_name;
    page += '"';
  }
  page += '>';
  append_escaped_html(page, text);
  page += "</";
  page += tag;
  page += '>';
}

void append_html_heading_cells(std::string& page, std::initializer_list<std::string_view> plain,
                               std::initializer_list<std::string_view> numeric) {
  for (const auto cell : plain) append_html_element(page, "th", "", cell);
  for (const auto cell : numeric) append_html_element(page, "th", "num", cell);
}

void append_report_header(std::string& page, const DataRunRecord& record) {
  const DataRunSummary& summary = record.summary;
  std::string_view pill = "warn";
  if (summary.status == DataRunStatus::Completed) pill = pass_or_fail(summary.progress.rows_failed > 0);
  append_html_element(page, "h1", "", record.scope_label);
  page += "<div class=\"muted\"><span class=\"pill ";
  page += pill;
  page += "\">";
  page += status_label(summary.status);
  page += "</span> \u00b7 Environment: ";
  append_escaped_html(page, record.environment_name);
  page += " \u00b7 Data: ";
  append_escaped_html(page, record.dataset_source);
  page += " \u00b7 Started ";
  append_escaped_html(page, summary.started_at);
  page += "</div>";
  if (summary.message) append_html_element(page, "p", "warn", *summary.message);
}

void append_report_cards(std::string& page, const DataRunSummary& summary) {
  const DataRunProgress& p = summary.progress;
  const std::uint64_t tests_run = static_cast<std::uint64_t>(p.tests_passed) + p.tests_failed;
  page += "<div class=\"cards\">";
  write_report_card(page, "Iterations", "", fmt::format("{} / {}", p.rows_done, summary.total_rows));
  write_report_card(page, "Iterations failed", pass_or_fail(p.rows_failed > 0), std::to_string(p.rows_failed));
  write_report_card(page, "Requests", "", std::to_string(p.requests_sent));
  write_report_card(page, "Requests failed", pass_or_fail(p.requests_failed > 0), std::to_string(p.requests_failed));
  write_report_card(page, "Tests passed", pass_or_fail(p.tests_failed > 0),
                    fmt::format("{} / {}", p.tests_passed, tests_run));
  write_report_card(page, "Avg. response time", "", format_report_duration(p.avg_ms));
  write_report_card(page, "Duration", "", format_report_duration(p.elapsed_ms));
  write_report_card(page, "Data received", "", format_report_size(p.total_bytes));
  page += "</div>";
}

void append_number_cell(std::string& page, std::string_view class_name, std::uint64_t value) {
  fmt::format_to(std::back_inserter(page), "<td class=\"{}\">{}</td>", class_name, value);
}

void append_requests_table(std::string& page, const DataRunStats& stats) {
  page += "<h2>Requests</h2><table><thead><tr>";
  append_html_heading_cells(page, {"#", "Request"},
                            {"Runs", "Passed", "Failed", "Errors", "Skipped", "Min", "Avg", "Max", "Tests"});
  page += "</tr></thead><tbody>";
  for (std::size_t i = 0; i < stats.requests.size(); ++i) {
    const RequestStat& stat = stats.requests[i];
    page += "<tr>";
    append_number_cell(page, "muted", i + 1);
    page += "<td>";
    append_html_element(page, "span", "m", stat.method);
    page += ' ';
    append_escaped_html(page, stat.name);
    page += "</td>";
    append_number_cell(page, "num", stat.runs);
    append_number_cell(page, "num pass", stat.passed);
    append_number_cell(page, stat.failed > 0 ? "num fail" : "num", stat.failed);
    append_number_cell(page, stat.errors > 0 ? "num fail" : "num", stat.errors);
    append_number_cell(page, "num", stat.skipped);
    for (const double ms : {stat.min_ms, stat.avg_ms, stat.max_ms}) append_html_element(page, "td", "num", format_report_duration(ms));
    fmt::format_to(std::back_inserter(page), "<td class=\"num\">{}/{}</td></tr>", stat.tests_passed,
                   static_cast<std::uint64_t>(stat.tests_passed) + stat.tests_failed);
  }
  page += "</tbody></table>";
}

void append_tests_table(std::string& page, const DataRunRecord& record) {
  const std::vector<TestStat>& tests = record.stats.tests;
  if (tests.empty()) return;
  std::vector<const TestStat*> ordered;
  ordered.reserve(tests.size());
  for (const auto& test : tests) ordered.push_back(&test);
  std::stable_sort(ordered.begin(), ordered.end(), [](const TestStat* a, const TestStat* b) { return a->failed > b->failed; });
  page += "<h2>Tests</h2><table><thead><tr>";
  append_html_heading_cells(page, {"Request", "Test"}, {"Passed", "Failed"});
  append_html_element(page, "th", "", "Last failure");
  page += "</tr></thead><tbody>";
  for (const TestStat* test : ordered) {
    page += "<tr>";
    const std::string_view request =
        test->column < record.columns.size() ? std::string_view(record.columns[test->column].name) : std::string_view();
    append_html_element(page, "td", "", request);
    append_html_element(page, "td", "", test->name);
    append_number_cell(page, "num pass", test->passed);
    append_number_cell(page, test->failed > 0 ? "num fail" : "num", test->failed);
    append_html_element(page, "td", "m fail", test->last_error ? std::string_view(*test->last_error) : std::string_view());
    page += "</tr>";
  }
  page += "</tbody></table>";
}

void append_test_line(std::string& page, const ScriptTestResult& test) {
  page += "<div class=\"t\">";
  if (test.status == "passed") {
    page += "<span class=\"pass\">\u2713</span>";
  } else if (test.status == "failed") {
    page += "<span class=\"fail\">\u2717</span>";
  } else {
    page += "<span class=\"muted\">\u2013</span>";
  }
  page += ' ';
  append_escaped_html(page, test.name);
  if (test.error) {
    page += ' ';
    append_html_element(page, "span", "m fail", *test.error);
  }
  page += "</div>";
}

void append_step_block(std::string& page, const DataRunRecord& record, const DataRunCell& step) {
  const StepRequest request = step_request(record.columns, step.column);
  page += "<div class=\"step\">";
  append_html_element(page, "span", "m", request.method);
  page += ' ';
  append_html_element(page, "b", "", request.name);
  page += ' ';
  append_html_element(page, "span", step_summary_class(step.outcome), step.summary);
  page += " <span class=\"muted\">\u00b7 ";
  page += format_report_duration(step.duration_ms);
  page += " \u00b7 ";
  page += format_report_size(step.size_bytes);
  page += "</span>";
  append_html_element(page, "div", "m url muted", step.url);
  if (step.error) append_html_element(page, "div", "t fail", *step.error);
  for (const auto& test : step.tests) append_test_line(page, test);
  page += "</div>";
}

void append_iteration_block(std::string& page, const DataRunRecord& record, const DataRunRow& row) {
  const bool failed = row.outcome == CellOutcome::Fail || row.outcome == CellOutcome::Error;
  page += failed ? "<details open><summary>" : "<details><summary>";
  const OutcomeMark mark = outcome_mark(row.outcome);
  append_html_element(page, "span", mark.class_name, mark.label);
  page += ' ';
  append_escaped_html(page, iteration_title(row.index, row.label));
  page += " <span class=\"muted\">\u00b7 ";
  page += std::to_string(row.steps.size());
  page += " request(s) \u00b7 ";
  page += format_report_duration(row.duration_ms);
  page += "</span></summary>";
  for (const auto& step : row.steps) append_step_block(page, record, step);
  if (row.note) append_html_element(page, "div", "warn", *row.note);
  page += "</details>";
}

}  // namespace

void write_report_card(std::string& page, std::string_view label, std::string_view class_name, std::string_view value) {
  page += "<div class=\"card\"><span class=\"muted\">";
  page += label;
  page += "</span><b class=\"";
  page += class_name;
  page += "\">";
  append_escaped_html(page, value);
  page += "</b></div>";
}

std::string render_data_run_html(const DataRunRecord& record) {
  std::string page;
  page.reserve(16384 + std::min(record.rows.size(), kReportIterationBlocks) * 1024);
  page += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>";
  append_escaped_html(page, record.scope_label);
  page += " \u00b7 Run report</title><style>";
  page += kReportStyleSheet;
  page += "</style></head><body><main>";
  append_report_header(page, record);
  append_report_cards(page, record.summary);
  append_requests_table(page, record.stats);
  append_tests_table(page, record);
  page += "<h2>Iterations</h2>";
  const std::size_t shown = std::min(record.rows.size(), kReportIterationBlocks);
  if (record.rows_truncated || record.rows.size() > kReportIterationBlocks) {
    page += fmt::format("<p class=\"muted\">Showing the first {} iterations; the tables above cover the whole run.</p>",
                        shown);
  }
  for (std::size_t i = 0; i < shown; ++i) append_iteration_block(page, record, record.rows[i]);
  page += "<p class=\"muted\">Generated by Corvanite \u00b7 run ";
  append_escaped_html(page, record.run_id);
  page += "</p></main></body></html>";
  return page;
}

}  // namespace corvanite
