#pragma once
// A finished or stored load-test report as one self-contained HTML page: header, notes,
// scorecard, two time charts drawn as inline SVG, latency distribution, status codes and
// errors, thresholds, one row per request, sampled responses and a footer. The style
// sheet is inline and follows the viewer's light or dark scheme; the page has no script
// and loads nothing. Every text taken from the report is escaped. Rendering only reads
// the report and cannot fail.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/loadtest/report.h"

namespace corvanite {

//! One line of a time chart: its label, the style variable of its colour (`--c1`) and
//! one value per x value of the chart. A series on the right axis has a scale of its own
//! ("<n> VU" labels at the right) and is drawn dashed: active VUs, a few dozen beside
//! thousands of requests per second, would otherwise lie flat on the bottom line.
struct LoadChartSeries {
  std::string label;
  std::string colour;
  std::vector<double> values;
  bool right_axis = false;
};

//! The whole page, ending with its last end tag.
std::string render_load_test_html(const LoadTestReport& report);

//! One chart card: a legend and a 760 × 220 drawing with five grid lines, six time labels
//! and one path per series. `xs` are seconds; a `unit` of "ms" writes the y labels as
//! durations, any other unit as whole numbers. With a series on the right axis the plot
//! ends at x 704, leaving room for that axis's labels.
std::string render_load_test_chart(std::string_view title, std::string_view unit, const std::vector<double>& xs,
                                   const std::vector<LoadChartSeries>& series);

//! The count in decimal with "," between groups of three digits: "1,234,567".
std::string format_grouped_count(std::uint64_t n);

//! `v` with one decimal and its whole part grouped like a count: "12,345.6"; a value that
//! is not a finite number, or below 0, as "0.0".
std::string format_grouped_tenths(double v);

//! Milliseconds as "1.50 s" from 1000 up, "25.0 ms" from 10 up, else (and for a value
//! that is not a number) "9.50 ms".
std::string format_load_ms(double v);

//! "1023 B" below 1024, else one decimal with KB, MB, GB or TB (the largest): "1.5 KB".
std::string format_load_bytes(std::uint64_t n);

}  // namespace corvanite
