#include "core/loadtest/html_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "core/reader/json_writer.h"
#include "core/util/html_escape.h"

namespace corvanite {
namespace {
namespace load_html {

// The page's style sheet, one line each: light colours, dark colours when the viewer's
// system prefers them, then the layout of the cards, tables, charts and pills.
constexpr std::array<std::string_view, 14> kStyleLines{
    ":root{--bg:#f7f7f7;--card:#fff;--text:#0a0a0a;--muted:#737373;--border:#ebebeb;--accent:#2563eb;--c1:#2563eb;"
    "--c2:#d97706;--c3:#dc2626;--c4:#16a34a;--c5:#7c3aed;--ok-bg:#d9f99d;--ok:#3f6212;--bad-bg:#fecdd3;--bad:#9f1239}",
    "@media (prefers-color-scheme:dark){:root{--bg:#121212;--card:#171717;--text:#fafafa;--muted:#a3a3a3;"
    "--border:#262626;--c1:#60a5fa;--c2:#fbbf24;--c3:#f87171;--c4:#4ade80;--c5:#a78bfa;--ok-bg:#365314;--ok:#d9f99d;"
    "--bad-bg:#4c0519;--bad:#fecdd3}}",
    "*{box-sizing:border-box}body{margin:0;background:var(--bg);color:var(--text);font:14px/1.45 system-ui,"
    "-apple-system,Segoe UI,Roboto,sans-serif}",
    "main{max-width:1040px;margin:0 auto;padding:24px 16px 48px;display:flex;flex-direction:column;gap:16px}",
    "h1{font-size:22px;margin:0}h2{font-size:14px;margin:0 0 8px;color:var(--muted);font-weight:600;"
    "text-transform:uppercase;letter-spacing:.04em}",
    ".sub{color:var(--muted);font-size:13px}.card{background:var(--card);border:1px solid var(--border);"
    "border-radius:10px;padding:14px 16px;overflow-x:auto}",
    ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:10px}",
    ".stat{background:var(--card);border:1px solid var(--border);border-radius:10px;padding:10px 12px}"
    ".stat b{display:block;font-size:20px;font-variant-numeric:tabular-nums}.stat span{color:var(--muted);"
    "font-size:12px}",
    "table{width:100%;border-collapse:collapse;font-size:13px;font-variant-numeric:tabular-nums}th,td{text-align:left;"
    "padding:6px 8px;border-bottom:1px solid var(--border)}th{color:var(--muted);font-weight:600}",
    "svg{width:100%;height:auto;display:block}svg .grid{stroke:var(--border)}svg .axis{fill:var(--muted);"
    "font-size:11px}",
    ".legend{display:flex;gap:14px;flex-wrap:wrap;font-size:12px;color:var(--muted);margin-bottom:4px}"
    ".key i{display:inline-block;width:10px;height:10px;border-radius:2px;margin-right:5px;vertical-align:-1px}",
    ".pill{display:inline-block;border-radius:999px;padding:2px 10px;font-size:12px;font-weight:600}"
    ".ok{background:var(--ok-bg);color:var(--ok)}.bad{background:var(--bad-bg);color:var(--bad)}",
    "pre{white-space:pre-wrap;word-break:break-all;font:12px/1.4 ui-monospace,Consolas,monospace;margin:4px 0 0;"
    "max-height:160px;overflow:auto}",
    ".warn{border-left:3px solid var(--c2)}",
};

// A space, a middle dot and a space.
constexpr std::string_view kDot = " \u00b7 ";

// The drawing's view box and plot area.
constexpr int kViewWidth = 760;
constexpr int kViewHeight = 220;
constexpr int kPlotLeft = 52;
constexpr int kPlotRight = 748;
//! Where the plot ends when a series has the right axis, and where its labels start.
constexpr int kPlotRightWithAxis = 704;
constexpr int kRightAxisLabelLeft = 710;
constexpr int kPlotTop = 14;
constexpr int kPlotBottom = 194;
constexpr double kPlotHeight = kPlotBottom - kPlotTop;
constexpr int kAxisLabelRight = 46;
constexpr int kTimeLabelBaseline = 212;
constexpr int kGridLines = 5;
constexpr int kTimeLabels = 6;
constexpr double kSmallestTop = 1e-9;

constexpr std::size_t kPageReserve = 64 * 1024;

template <class... Args>
void append_format(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

//! The shortest text that reads back to the same double, without ".0" for a whole number.
//! Limits and percentiles a person reads stay in plain digits ("100000", not "1e+05").
void append_shortest(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  if (std::isfinite(value) && (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15))) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec == std::errc{}) {
      out.append(buffer, written.ptr);
      return;
    }
  }
  reader::JsonWriter w(reader::DoubleForm::Shortest, 32);
  w.number(value);
  out += w.str();
}

std::string_view status_word(LoadTestStatus status) {
  switch (status) {
    case LoadTestStatus::Running: return "Running";
    case LoadTestStatus::Completed: return "Completed";
    case LoadTestStatus::Cancelled: return "Stopped early";
  }
  return "Completed";
}

void append_head(std::string& page, const LoadTestReport& report) {
  page +=
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>Load test: ";
  append_escaped_html(page, report.name);
  page += "</title><style>\n";
  for (const std::string_view line : kStyleLines) {
    page += line;
    page += '\n';
  }
  page += "</style></head><body><main>\n";
}

void append_header(std::string& page, const LoadTestReport& report) {
  page += "<div><h1>";
  append_escaped_html(page, report.name);
  page += "</h1><div class=\"sub\">";
  append_escaped_html(page, report.target_label);
  page += kDot;
  append_escaped_html(page, report.profile_label);
  page += kDot;
  append_escaped_html(page, report.protocol);
  page += kDot;
  append_escaped_html(page, report.started_at);
  page += kDot;
  page += status_word(report.status);
  page += ' ';
  if (!report.thresholds.empty()) {
    page += report.passed ? "<span class=\"pill ok\">Thresholds passed</span>"
                          : "<span class=\"pill bad\">Thresholds failed</span>";
  }
  page += "</div></div>";
}

void append_notes(std::string& page, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  page += "<section class=\"card warn\"><h2>Notes</h2><ul>";
  for (const std::string& warning : warnings) {
    page += "<li>";
    append_escaped_html(page, warning);
    page += "</li>";
  }
  page += "</ul></section>";
}

void append_stat_tile(std::string& page, std::string_view label, std::string_view value) {
  page += "<div class=\"stat\"><b>";
  append_escaped_html(page, value);
  page += "</b><span>";
  append_escaped_html(page, label);
  page += "</span></div>";
}

void append_scorecard(std::string& page, const LoadTotals& totals) {
  const LoadLatency& latency = totals.latency;
  page += "<div class=\"grid\">";
  append_stat_tile(page, "Total requests", format_grouped_count(totals.requests));
  append_stat_tile(page, "Achieved RPS", format_grouped_tenths(totals.rps));
  append_stat_tile(page, "Error rate", fmt::format("{:.2f} %", totals.error_rate_pct));
  append_stat_tile(page, "p50", format_load_ms(latency.p50_ms));
  append_stat_tile(page, "p95", format_load_ms(latency.p95_ms));
  append_stat_tile(page, "p99", format_load_ms(latency.p99_ms));
  append_stat_tile(page, "Mean", format_load_ms(latency.mean_ms));
  append_stat_tile(page, "Max", format_load_ms(latency.max_ms));
  append_stat_tile(page, "Received", format_load_bytes(totals.bytes_in));
  append_stat_tile(page, "Duration", format_load_ms(totals.elapsed_ms));
  page += "</div>";
}

void append_charts(std::string& page, const std::vector<LoadTestPoint>& timeline) {
  if (timeline.empty()) return;
  const std::size_t n = timeline.size();
  std::vector<double> xs;
  xs.reserve(n);
  std::vector<LoadChartSeries> load{{"Requests / s", "--c1", {}}, {"Errors / s", "--c3", {}},
                                    {"Active VUs", "--c5", {}, true}};
  std::vector<LoadChartSeries> latency{{"p50", "--c4", {}}, {"p95", "--c2", {}}, {"p99", "--c3", {}}};
  for (auto* series : {&load, &latency}) {
    for (LoadChartSeries& line : *series) line.values.reserve(n);
  }
  for (const LoadTestPoint& point : timeline) {
    xs.push_back(point.t_ms / 1000.0);
    load[0].values.push_back(point.rps);
    load[1].values.push_back(point.error_rps);
    load[2].values.push_back(static_cast<double>(point.active_vus));
    latency[0].values.push_back(point.p50_ms);
    latency[1].values.push_back(point.p95_ms);
    latency[2].values.push_back(point.p99_ms);
  }
  page += render_load_test_chart("Requests / s and active VUs", "", xs, load);
  page += render_load_test_chart("Latency over time", "ms", xs, latency);
}

void append_distribution(std::string& page, const LoadTestReport& report) {
  page +=
      "<section class=\"card\"><h2>Latency distribution</h2><table><tr><th>Percentile</th><th>Latency</th></tr>";
  for (const LoadDistributionPoint& point : report.distribution) {
    page += "<tr><td>p";
    append_shortest(page, point.percentile);
    page += "</td><td>";
    page += format_load_ms(point.ms);
    page += "</td></tr>";
  }
  const LoadLatency& latency = report.totals.latency;
  append_format(page, "</table><div class=\"sub\">min {} \u00b7 mean {} \u00b7 stdev {} \u00b7 p99.9 {}</div></section>",
                format_load_ms(latency.min_ms), format_load_ms(latency.mean_ms), format_load_ms(latency.stdev_ms),
                format_load_ms(latency.p999_ms));
}

void append_result_row(std::string& page, std::string_view prefix, const LoadCount& entry, std::uint64_t requests) {
  const double share =
      requests == 0 ? 0.0 : static_cast<double>(entry.count) * 100.0 / static_cast<double>(requests);
  page += "<tr><td>";
  page += prefix;
  append_escaped_html(page, entry.label);
  page += "</td><td>";
  page += format_grouped_count(entry.count);
  append_format(page, "</td><td>{:.2f} %</td></tr>", share);
}

void append_results(std::string& page, const LoadTotals& totals) {
  page +=
      "<section class=\"card\"><h2>Status codes &amp; errors</h2><table><tr><th>Result</th><th>Count</th>"
      "<th>Share</th></tr>";
  for (const LoadCount& status : totals.statuses) append_result_row(page, "HTTP ", status, totals.requests);
  for (const LoadCount& error : totals.errors_by_kind) append_result_row(page, "", error, totals.requests);
  page += "</table></section>";
}

void append_thresholds(std::string& page, const std::vector<LoadThresholdResult>& thresholds) {
  if (thresholds.empty()) return;
  page +=
      "<section class=\"card\"><h2>Thresholds</h2><table><tr><th>Check</th><th>Limit</th><th>Actual</th><th></th>"
      "</tr>";
  for (const LoadThresholdResult& result : thresholds) {
    page += "<tr><td>";
    append_escaped_html(page, result.name);
    page += "</td><td>";
    append_shortest(page, result.limit);
    append_format(page, "</td><td>{:.2f}</td><td><span class=\"pill {}\">{}</span></td></tr>", result.actual,
                  result.passed ? "ok" : "bad", result.passed ? "pass" : "fail");
  }
  page += "</table></section>";
}

void append_requests(std::string& page, const std::vector<LoadTargetStats>& rows) {
  page +=
      "<section class=\"card\"><h2>Requests</h2><table><tr><th>Request</th><th>Count</th><th>Failed</th>"
      "<th>Errors</th><th>p50</th><th>p95</th><th>p99</th><th>Max</th></tr>";
  for (const LoadTargetStats& row : rows) {
    page += "<tr><td><b>";
    append_escaped_html(page, row.method);
    page += "</b> ";
    append_escaped_html(page, row.name);
    page += "<div class=\"sub\">";
    append_escaped_html(page, row.url);
    append_format(page, "</div></td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                  format_grouped_count(row.requests), format_grouped_count(row.failed),
                  format_grouped_count(row.errors), format_load_ms(row.p50_ms), format_load_ms(row.p95_ms),
                  format_load_ms(row.p99_ms), format_load_ms(row.max_ms));
  }
  page += "</table></section>";
}

void append_samples(std::string& page, const std::vector<LoadSample>& samples) {
  if (samples.empty()) return;
  page += "<section class=\"card\"><h2>Sampled responses</h2>";
  for (const LoadSample& sample : samples) {
    page += "<div style=\"margin:8px 0\"><span class=\"pill ";
    page += sample.ok ? "ok" : "bad";
    page += "\">";
    if (sample.status_code == 0) {
      page += "ERROR";
    } else {
      append_format(page, "{}", sample.status_code);
    }
    page += "</span> ";
    append_escaped_html(page, sample.request);
    append_format(page, "{}{:.1f} s{}{}", kDot, sample.t_ms / 1000.0, kDot, format_load_ms(sample.duration_ms));
    if (sample.error) {
      page += kDot;
      append_escaped_html(page, *sample.error);
    }
    if (!sample.body.empty()) {
      page += "<pre>";
      append_escaped_html(page, sample.body);
      page += "</pre>";
    }
    page += "</div>";
  }
  page += "</section>";
}

void append_footer(std::string& page, const LoadTotals& totals) {
  append_format(page,
                "<div class=\"sub\">Generated by Corvanite \u00b7 {} connections opened \u00b7 {} sent</div>"
                "</main></body></html>",
                format_grouped_count(totals.connections_opened), format_load_bytes(totals.bytes_out));
}

//! The largest of the values that are numbers, or `floor` when none is larger.
double largest_number(double floor, const std::vector<double>& values) {
  double largest = floor;
  for (const double v : values) {
    if (!std::isnan(v) && v > largest) largest = v;
  }
  return largest;
}

void append_chart_drawing(std::string& svg, std::string_view title, std::string_view unit,
                          const std::vector<double>& xs, const std::vector<LoadChartSeries>& series) {
  const double tmax = largest_number(1, xs);
  double top = kSmallestTop;
  double right_top = kSmallestTop;
  bool right_axis = false;
  for (const LoadChartSeries& line : series) {
    if (line.right_axis) {
      right_axis = true;
      right_top = largest_number(right_top, line.values);
    } else {
      top = largest_number(top, line.values);
    }
  }
  const double ymax = top * 1.1;
  const double right_ymax = right_top * 1.1;
  const int plot_right = right_axis ? kPlotRightWithAxis : kPlotRight;
  const double plot_width = plot_right - kPlotLeft;

  svg += "<svg viewBox=\"0 0 ";
  append_format(svg, "{} {}\" role=\"img\" aria-label=\"", kViewWidth, kViewHeight);
  append_escaped_html(svg, title);
  svg += "\">";
  for (int j = 0; j < kGridLines; ++j) {
    const double f = j * ymax * 0.25;
    const double y = kPlotTop + kPlotHeight * (1 - f / ymax);
    append_format(svg,
                  "<line x1=\"{}\" x2=\"{}\" y1=\"{:.1f}\" y2=\"{:.1f}\" class=\"grid\"/>"
                  "<text x=\"{}\" y=\"{:.1f}\" class=\"axis\" text-anchor=\"end\">",
                  kPlotLeft, plot_right, y, y, kAxisLabelRight, y + 3);
    if (unit == "ms") {
      svg += format_load_ms(f);
    } else {
      append_format(svg, "{:.0f}", f);
    }
    svg += "</text>";
    if (right_axis) {
      append_format(svg, "<text x=\"{}\" y=\"{:.1f}\" class=\"axis\" text-anchor=\"start\">{:.0f} VU</text>",
                    kRightAxisLabelLeft, y + 3, j * right_ymax * 0.25);
    }
  }
  for (int k = 0; k < kTimeLabels; ++k) {
    const double v = k * tmax / (kTimeLabels - 1);
    const double x = kPlotLeft + plot_width * v / tmax;
    append_format(svg, "<text x=\"{:.1f}\" y=\"{}\" class=\"axis\" text-anchor=\"middle\">{:.0f}s</text>", x,
                  kTimeLabelBaseline, v);
  }
  for (const LoadChartSeries& line : series) {
    const double scale = line.right_axis ? right_ymax : ymax;
    svg += "<path d=\"";
    const std::size_t points = std::min(xs.size(), line.values.size());
    for (std::size_t j = 0; j < points; ++j) {
      const double x = kPlotLeft + plot_width * xs[j] / tmax;
      const double y = kPlotTop + kPlotHeight * (1 - line.values[j] / scale);
      append_format(svg, "{}{:.1f},{:.1f}", j == 0 ? 'M' : 'L', x, y);
    }
    svg += "\" fill=\"none\" stroke=\"var(";
    append_escaped_html(svg, line.colour);
    svg += line.right_axis ? ")\" stroke-width=\"2\" stroke-dasharray=\"4 3\" stroke-linejoin=\"round\"/>"
                           : ")\" stroke-width=\"2\" stroke-linejoin=\"round\"/>";
  }
  svg += "</svg>";
}

}  // namespace load_html
}  // namespace

std::string render_load_test_chart(std::string_view title, std::string_view unit, const std::vector<double>& xs,
                                   const std::vector<LoadChartSeries>& series) {
  std::string card;
  card.reserve(1024 + 64 * xs.size() * series.size());
  card += "<section class=\"card\"><h2>";
  append_escaped_html(card, title);
  card += "</h2><div class=\"legend\">";
  for (const LoadChartSeries& line : series) {
    card += "<span class=\"key\"><i style=\"background:var(";
    append_escaped_html(card, line.colour);
    card += ")\"></i>";
    append_escaped_html(card, line.label);
    card += "</span>";
  }
  card += "</div>";
  load_html::append_chart_drawing(card, title, unit, xs, series);
  card += "</section>";
  return card;
}

std::string render_load_test_html(const LoadTestReport& report) {
  std::string page;
  page.reserve(load_html::kPageReserve);
  load_html::append_head(page, report);
  load_html::append_header(page, report);
  load_html::append_notes(page, report.warnings);
  load_html::append_scorecard(page, report.totals);
  load_html::append_charts(page, report.timeline);
  load_html::append_distribution(page, report);
  load_html::append_results(page, report.totals);
  load_html::append_thresholds(page, report.thresholds);
  load_html::append_requests(page, report.per_request);
  load_html::append_samples(page, report.samples);
  load_html::append_footer(page, report.totals);
  return page;
}

std::string format_grouped_count(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string format_grouped_tenths(double v) {
  if (!std::isfinite(v) || v < 0) return "0.0";
  const std::string fixed = fmt::format("{:.1f}", v);
  const std::size_t point = fixed.find('.');
  std::string out;
  out.reserve(fixed.size() + point / 3);
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) out += ',';
    out += fixed[i];
  }
  out += fixed.substr(point);
  return out;
}

std::string format_load_ms(double v) {
  if (v >= 1000) return fmt::format("{:.2f} s", v / 1000);
  if (v >= 10) return fmt::format("{:.1f} ms", v);
  return fmt::format("{:.2f} ms", v);
}

std::string format_load_bytes(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  static constexpr std::array<std::string_view, 4> kUnits{"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace corvanite
