#include "core/runner/data_driven/report/junit_report.h"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "core/runner/data_driven/report/report_markup.h"
#include "core/util/html_escape.h"

namespace corvanite {
namespace {

//! The four counters of a suite, and of the run.
struct JunitCounts {
  std::uint32_t tests = 0;
  std::uint32_t failures = 0;
  std::uint32_t errors = 0;
  std::uint32_t skipped = 0;

  void add(const JunitCounts& other) {
    tests += other.tests;
    failures += other.failures;
    errors += other.errors;
    skipped += other.skipped;
  }
};

//! Seconds with three decimals, from milliseconds.
void append_junit_seconds(std::string& out, double milliseconds) { fmt::format_to(std::back_inserter(out), "{:.3f}", milliseconds / 1000); }

void append_junit_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_escaped_html(out, value);
  out += '"';
}

void append_junit_number_attribute(std::string& out, std::string_view name, std::uint64_t value) {
  fmt::format_to(std::back_inserter(out), " {}=\"{}\"", name, value);
}

std::string junit_class_name(const DataRunRecord& record, const StepRequest& request) {
  std::string name = record.scope_label;
  name += '.';
  if (request.column && request.column->folder_path && !request.column->folder_path->empty()) {
    for (const char c : *request.column->folder_path) name += c == '/' ? '.' : c;
    name += '.';
  }
  name += request.name;
  return name;
}

//! The child of a test case, as a kind of child ("failure", "error"), its type and message.
struct JunitChild {
  std::string_view element;  //!< empty: none; "skipped": <skipped/>
  std::string_view type;
  std::string_view message;
};

//! One `testcase` line; `time` is the text of its time attribute.
void append_junit_case(std::string& out, std::string_view name, std::string_view class_name, std::string_view time,
                       const JunitChild& child) {
  out += "      <testcase";
  append_junit_attribute(out, "name", name);
  append_junit_attribute(out, "classname", class_name);
  out += " time=\"";
  out += time;
  out += "\">";
  if (child.element == "skipped") {
    out += "<skipped/>";
  } else if (!child.element.empty()) {
    out += '<';
    out += child.element;
    append_junit_attribute(out, "type", child.type);
    append_junit_attribute(out, "message", child.message);
    out += "/>";
  }
  out += "</testcase>\n";
}

//! The test cases of one step, counted into `counts`.
void append_junit_cases(std::string& out, const DataRunCell& step, std::string_view class_name, JunitCounts& counts) {
  std::string step_time;
  append_junit_seconds(step_time, step.duration_ms);
  const std::string_view message = step.error ? std::string_view(*step.error) : std::string_view(step.summary);
  if (step.tests.empty()) {
    ++counts.tests;
    JunitChild child;
    switch (step.outcome) {
      case CellOutcome::Pass: break;
      case CellOutcome::Fail:
        child = {"failure", "StatusFailure", message};
        ++counts.failures;
        break;
      case CellOutcome::Error:
        child = {"error", "RequestError", message};
        ++counts.errors;
        break;
      case CellOutcome::Skipped:
        child = {"skipped", {}, {}};
        ++counts.skipped;
        break;
    }
    append_junit_case(out, step.summary, class_name, step_time, child);
    return;
  }
  for (const auto& test : step.tests) {
    ++counts.tests;
    JunitChild child;
    if (test.status == "failed") {
      child = {"failure", "AssertionFailure", test.error ? std::string_view(*test.error) : std::string_view()};
      ++counts.failures;
    } else if (test.status != "passed") {
      child = {"skipped", {}, {}};
      ++counts.skipped;
    }
    append_junit_case(out, test.name, class_name, "0", child);
  }
  const bool request_failed =
      step.outcome == CellOutcome::Error || (step.outcome == CellOutcome::Fail && step.tests_failed == 0);
  if (request_failed) {
    ++counts.tests;
    ++counts.errors;
    append_junit_case(out, "Request", class_name, step_time, {"error", "RequestError", message});
  }
}

void append_junit_suite(std::string& out, const DataRunRecord& record, const DataRunRow& row, std::size_t position,
                        const std::string& title, JunitCounts& totals) {
  const DataRunCell& step = row.steps[position];
  const StepRequest request = step_request(record.columns, step.column);
  const std::string class_name = junit_class_name(record, request);
  JunitCounts counts;
  std::string cases;
  append_junit_cases(cases, step, class_name, counts);

  out += "    <testsuite";
  std::string name = title;
  name += " / ";
  name += request.name;
  append_junit_attribute(out, "name", name);
  append_junit_attribute(out, "id", fmt::format("{}-{}", static_cast<std::uint64_t>(row.index) + 1, position));
  append_junit_number_attribute(out, "tests", counts.tests);
  append_junit_number_attribute(out, "failures", counts.failures);
  append_junit_number_attribute(out, "errors", counts.errors);
  append_junit_number_attribute(out, "skipped", counts.skipped);
  out += " time=\"";
  append_junit_seconds(out, step.duration_ms);
  out += '"';
  append_junit_attribute(out, "timestamp", record.summary.started_at);
  out += ">\n      <properties><property name=\"url\"";
  append_junit_attribute(out, "value", step.url);
  fmt::format_to(std::back_inserter(out), "/><property name=\"status\" value=\"{}\"/></properties>\n", step.status_code);
  out += cases;
  out += "    </testsuite>\n";
  totals.add(counts);
}

}  // namespace

std::string render_data_run_junit(const DataRunRecord& record) {
  // The body first: the totals on the root element are known only after the last suite.
  JunitCounts totals;
  std::string body;
  for (const auto& row : record.rows) {
    if (row.steps.empty()) continue;
    const std::string title = iteration_title(row.index, row.label);
    for (std::size_t position = 0; position < row.steps.size(); ++position) {
      append_junit_suite(body, record, row, position, title, totals);
    }
  }
  std::string out;
  out.reserve(body.size() + 256);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  append_junit_attribute(out, "name", record.scope_label);
  append_junit_number_attribute(out, "tests", totals.tests);
  append_junit_number_attribute(out, "failures", totals.failures);
  append_junit_number_attribute(out, "errors", totals.errors);
  append_junit_number_attribute(out, "skipped", totals.skipped);
  out += " time=\"";
  append_junit_seconds(out, record.summary.progress.elapsed_ms);
  out += "\">\n";
  out += body;
  out += "</testsuites>\n";
  return out;
}

}  // namespace corvanite
