// The HTML page of a load-test report: its number texts, the chart drawing, which sections
// a report brings and how its texts are escaped, and a stored report rendered byte for byte
// to the kept page.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/html_report.h"
#include "core/loadtest/report_json.h"
#include "core/util/html_escape.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

//! A completed run with one of everything the page shows.
LoadTestReport html_page_report() {
  // The warnings and thresholds stay empty here, so the Notes and Thresholds sections and the
  // threshold pill appear only in tests that fill them. Tests that index totals.statuses[0],
  // totals.errors_by_kind[0], per_request[0] or samples[0] rely on those lists having an entry.
  LoadTestReport r;
  r.run_id = "run-1";
  r.name = "Checkout";
  r.status = LoadTestStatus::Completed;
  r.target_label = "POST Create order";
  r.profile_label = "10 VUs for 30 s";
  r.protocol = "HTTP/1.1";
  r.started_at = "2026-12-28T06:00:00Z";
  r.finished_at = "2026-12-28T06:00:30Z";
  // The figures agree with each other: 990 + 7 + 3 is 1000 requests, and the 10 that went wrong
  // are the 1.0 percent error rate. Most of them reappear as texts in the page tests: 123456 bytes
  // as 120.6 KB received, 65432 as 63.9 KB sent, the mean 12.26 as 12.3 ms and the first value,
  // 30000 ms, as a duration of 30.00 s.
  r.totals = LoadTotals{30000.0, 1000, 990, 7, 3, 1.0, 33.3, 123456, 65432, 12,
                        LoadLatency{0.5, 12.26, 3.5, 11.0, 14.0, 18.5, 21.0, 40.0, 95.5, 120.0},
                        {{"200", 990}, {"500", 7}},
                        {{"Timeout", 3}}};
  r.timeline = {LoadTestPoint{1000, 10, 10, 30.0, 0.0, 10.0, 12.0, 13.0, 15.0, 20.0, 11.5, 4096.0, 2048.0},
                LoadTestPoint{2000, 10, 10, 36.0, 1.0, 11.0, 13.0, 14.0, 16.0, 22.0, 12.0, 5000.0, 2500.0}};
  // One whole and one fractional percentile, since the page writes them as p50 and p99.9, without
  // a trailing ".0" on the first.
  r.distribution = {{50.0, 11.0}, {99.9, 95.5}};
  // The mean of 12.25 differs from the 12.26 of the totals, and the row expected in the Requests
  // table does not show it: that row goes from the counts straight to 11.0, 21.0, 40.0 and 120.0
  // ms.
  r.per_request = {LoadTargetStats{"Create order", "POST", "http://127.0.0.1:8080/orders", 1000, 7, 3, 12.25, 11.0,
                                   21.0, 40.0, 120.0}};
  r.samples = {LoadSample{1500, "POST Create order", 200, true, std::nullopt, 11.5, "{\"id\":1}"}};
  return r;
}

// Counts occurrences that do not overlap, because the search resumes after the whole match: "aa"
// is found once in "aaa". The part must not be empty, as the position moves on by its length.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

//! The sub line of the header: what follows the first heading up to its end.
std::string header_line(const std::string& page) {
  // The end marker is searched from the heading on, so earlier markup cannot match. It is two
  // closing tags in a row, the sub line's own and that of the block around it; a pill inside the
  // line closes with a span and does not end it early. A page without either marker yields "(no
  // header)", which then shows in the failed comparison.
  const std::size_t from = page.find("</h1><div class=\"sub\">");
  const std::size_t to = page.find("</div></div>", from);
  if (from == std::string::npos || to == std::string::npos) return "(no header)";
  const std::size_t start = from + std::string("</h1><div class=\"sub\">").size();
  return page.substr(start, to - start);
}

//! The `d` texts of a drawing's paths, in order.
std::vector<std::string> path_texts(const std::string& svg) {
  // An empty `d` is matched too and gives an empty string, so a series without values keeps its
  // place in the list and the other paths keep their index.
  std::vector<std::string> out;
  static const std::regex path(R"re(<path d="([^"]*)")re");
  for (std::sregex_iterator it(svg.begin(), svg.end(), path), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

//! The texts of the labels with one text-anchor, in order.
std::vector<std::string> axis_labels(const std::string& svg, const std::string& anchor) {
  // The anchor tells the axes apart: "end" is the value scale at the left, "middle" the seconds
  // below the plot and "start" the VU scale at the right. It goes into the pattern as it is, so it
  // has to be plain letters.
  std::vector<std::string> out;
  const std::regex label("text-anchor=\"" + anchor + "\">([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The three colours are fixed, so a case gives only the values. The vectors may differ in length
// from each other and from the x values.
std::vector<LoadChartSeries> three_series(std::vector<double> a, std::vector<double> b, std::vector<double> c) {
  return {{"A", "--c1", std::move(a)}, {"B", "--c3", std::move(b)}, {"C", "--c5", std::move(c)}};
}

TEST(LoadHtmlFormatters, BytesMillisecondsCountsAndEscaping) {
  // Each unit starts at exactly a power of 1024, and whole bytes carry no decimal. The unit is
  // chosen before rounding, which is why 1048575 stays in KB. The largest 64-bit count is about
  // 2^64 / 2^40 = 16777216 TB.
  const struct {
    std::uint64_t n;
    const char* text;
  } bytes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // just short of a MB, rounded up in its own unit
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776, "1.0 TB"},
      {1125899906842624, "1024.0 TB"},  // TB is the largest unit
      {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TB"},
  };
  for (const auto& c : bytes) EXPECT_EQ(format_load_bytes(c.n), c.text) << c.n;

  // Three ranges: two decimals below 10, one decimal from 10 up to 1000, then seconds with two
  // decimals. The negative value falls in the first range, so its sign does not turn it into
  // seconds, and a value that is not a number still gives a text.
  const struct {
    double v;
    const char* text;
  } ms[] = {
      {0, "0.00 ms"},
      {9.5, "9.50 ms"},
      {9.999, "10.00 ms"},  // below 10 keeps two decimals even when they round up
      {10, "10.0 ms"},
      {25, "25.0 ms"},
      {999.94, "999.9 ms"},
      {1000, "1.00 s"},
      {1500, "1.50 s"},
      {125000, "125.00 s"},
      {-3, "-3.00 ms"},
      {std::nan(""), "nan ms"},
  };
  for (const auto& c : ms) EXPECT_EQ(format_load_ms(c.v), c.text) << c.v;

  // 999 and 1000 lie on either side of the first comma, 100000 has a full leading group, and the
  // 64-bit maximum shows that the count is not narrowed on the way.
  const struct {
    std::uint64_t n;
    const char* text;
  } counts[] = {
      {0, "0"},         {999, "999"},           {1000, "1,000"},
      {100000, "100,000"}, {1234567, "1,234,567"}, {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& c : counts) EXPECT_EQ(format_grouped_count(c.n), c.text) << c.n;

  // The report's texts go through the one HTML escaper (tests/core/util/html_escape_test.cpp).
  EXPECT_EQ(escaped_html("a<b>&\"c'\xc3\xa9&amp;"), "a&lt;b&gt;&amp;&quot;c&#39;\xc3\xa9&amp;amp;");
}

TEST(LoadHtmlChart, WholeCardOfASmallChart) {
  // tmax 3, ymax 8.8: grid lines every 45 px, the second series stops after its one value
  // and the third, without values, still writes its empty path.
  const std::string card =
      render_load_test_chart("Load <now>", "", {0, 1.5, 3}, three_series({0, 4, 8}, {2}, {}));
  // The plot runs from x 52 to 748 and from y 194 up to 14. The top of the scale is the largest
  // value plus a tenth, 8 × 1.1 = 8.8, so 8 is drawn at 194 − 180 × 8 / 8.8 = 30.4 and 4 at 112.2.
  // The labels are rounded to whole numbers: the steps 2.2, 4.4, 6.6 and 8.8 read 2, 4, 7 and 9,
  // and the seconds 0.6 and 1.2 both read 1s.
  EXPECT_EQ(card,
            "<section class=\"card\"><h2>Load &lt;now&gt;</h2><div class=\"legend\">"
            "<span class=\"key\"><i style=\"background:var(--c1)\"></i>A</span>"
            "<span class=\"key\"><i style=\"background:var(--c3)\"></i>B</span>"
            "<span class=\"key\"><i style=\"background:var(--c5)\"></i>C</span></div>"
            "<svg viewBox=\"0 0 760 220\" role=\"img\" aria-label=\"Load &lt;now&gt;\">"
            "<line x1=\"52\" x2=\"748\" y1=\"194.0\" y2=\"194.0\" class=\"grid\"/>"
            "<text x=\"46\" y=\"197.0\" class=\"axis\" text-anchor=\"end\">0</text>"
            "<line x1=\"52\" x2=\"748\" y1=\"149.0\" y2=\"149.0\" class=\"grid\"/>"
            "<text x=\"46\" y=\"152.0\" class=\"axis\" text-anchor=\"end\">2</text>"
            "<line x1=\"52\" x2=\"748\" y1=\"104.0\" y2=\"104.0\" class=\"grid\"/>"
            "<text x=\"46\" y=\"107.0\" class=\"axis\" text-anchor=\"end\">4</text>"
            "<line x1=\"52\" x2=\"748\" y1=\"59.0\" y2=\"59.0\" class=\"grid\"/>"
            "<text x=\"46\" y=\"62.0\" class=\"axis\" text-anchor=\"end\">7</text>"
            "<line x1=\"52\" x2=\"748\" y1=\"14.0\" y2=\"14.0\" class=\"grid\"/>"
            "<text x=\"46\" y=\"17.0\" class=\"axis\" text-anchor=\"end\">9</text>"
            "<text x=\"52.0\" y=\"212\" class=\"axis\" text-anchor=\"middle\">0s</text>"
            "<text x=\"191.2\" y=\"212\" class=\"axis\" text-anchor=\"middle\">1s</text>"
            "<text x=\"330.4\" y=\"212\" class=\"axis\" text-anchor=\"middle\">1s</text>"
            "<text x=\"469.6\" y=\"212\" class=\"axis\" text-anchor=\"middle\">2s</text>"
            "<text x=\"608.8\" y=\"212\" class=\"axis\" text-anchor=\"middle\">2s</text>"
            "<text x=\"748.0\" y=\"212\" class=\"axis\" text-anchor=\"middle\">3s</text>"
            "<path d=\"M52.0,194.0L400.0,112.2L748.0,30.4\" fill=\"none\" stroke=\"var(--c1)\" stroke-width=\"2\" "
            "stroke-linejoin=\"round\"/>"
            "<path d=\"M52.0,153.1\" fill=\"none\" stroke=\"var(--c3)\" stroke-width=\"2\" stroke-linejoin=\"round\"/>"
            "<path d=\"\" fill=\"none\" stroke=\"var(--c5)\" stroke-width=\"2\" stroke-linejoin=\"round\"/>"
            "</svg></section>");

  // In milliseconds only the grid labels change.
  const std::string ms = render_load_test_chart("Latency", "ms", {0, 1.5, 3}, three_series({0, 4, 8}, {2}, {}));
  // With a unit the labels go through the millisecond format, so the same grid lines show the 2.2
  // steps that whole numbers hide.
  EXPECT_EQ(axis_labels(ms, "end"), (std::vector<std::string>{"0.00 ms", "2.20 ms", "4.40 ms", "6.60 ms", "8.80 ms"}));
  EXPECT_EQ(path_texts(ms), path_texts(card));
}

// Each case is drawn twice, without a unit and in milliseconds. The paths and second labels are
// checked on the first drawing only, the value labels on both.
TEST(LoadHtmlChart, FlatSingleAndShortSeries) {
  // The edge cases of the scales. With only zeros the value range would be empty, and with a
  // single point at 0 the time range would be, yet both must give finite coordinates. In the last
  // case the top is 12 × 1.1 = 13.2, so 6 lies at 112.2 and x 5 of 10 at 400; the fourth value of
  // the longest series has no x and is dropped.
  const struct {
    const char* what;
    std::vector<double> xs;
    std::vector<LoadChartSeries> series;
    std::vector<std::string> paths;
    std::vector<std::string> x_labels;
    std::vector<std::string> y_labels;     // unit ""
    std::vector<std::string> y_ms_labels;  // unit "ms"
  } cases[] = {
      {"all values 0 lie on the bottom line",
       {0, 1, 2},
       three_series({0, 0, 0}, {0, 0, 0}, {0, 0, 0}),
       {"M52.0,194.0L400.0,194.0L748.0,194.0", "M52.0,194.0L400.0,194.0L748.0,194.0",
        "M52.0,194.0L400.0,194.0L748.0,194.0"},
       {"0s", "0s", "1s", "1s", "2s", "2s"},
       {"0", "0", "0", "0", "0"},
       {"0.00 ms", "0.00 ms", "0.00 ms", "0.00 ms", "0.00 ms"}},
      {"one point at 0 s spans one second",
       {0},
       three_series({4}, {0}, {1}),
       {"M52.0,30.4", "M52.0,194.0", "M52.0,153.1"},
       {"0s", "0s", "0s", "1s", "1s", "1s"},
       {"0", "1", "2", "3", "4"},
       {"0.00 ms", "1.10 ms", "2.20 ms", "3.30 ms", "4.40 ms"}},
      {"a series shorter than the x values stops at its last value, a longer one at the last x",
       {0, 5, 10},
       three_series({12}, {12, 0}, {0, 6, 12, 12}),
       {"M52.0,30.4", "M52.0,30.4L400.0,194.0", "M52.0,194.0L400.0,112.2L748.0,30.4"},
       {"0s", "2s", "4s", "6s", "8s", "10s"},
       {"0", "3", "7", "10", "13"},
       {"0.00 ms", "3.30 ms", "6.60 ms", "9.90 ms", "13.2 ms"}},
  };
  // The trace names the case, since the comparisons below are the same for all of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string plain = render_load_test_chart("T", "", c.xs, c.series);
    const std::string ms = render_load_test_chart("T", "ms", c.xs, c.series);
    EXPECT_EQ(path_texts(plain), c.paths);
    EXPECT_EQ(axis_labels(plain, "middle"), c.x_labels);
    EXPECT_EQ(axis_labels(plain, "end"), c.y_labels);
    EXPECT_EQ(axis_labels(ms, "end"), c.y_ms_labels);
  }

  // A value that is not a number leaves the scale to the others.
  const std::string unreadable =
      render_load_test_chart("T", "", {0, 1}, three_series({std::nan(""), 12}, {}, {}));
  // The top is again 12 × 1.1 = 13.2, as if the first value were absent. If it took part in the
  // maximum, these labels could become "nan".
  EXPECT_EQ(axis_labels(unreadable, "end"), (std::vector<std::string>{"0", "3", "7", "10", "13"}));
  EXPECT_EQ(path_texts(unreadable).back(), "");
}

// The fourth member of a series, set to true for the VUs alone, is what moves it to the second
// scale.
TEST(LoadHtmlChart, ActiveVusHaveAnAxisOfTheirOwn) {
  // 4,000 requests per second beside 50 VUs: on one scale the VUs would lie on the bottom
  // line. On their own they reach the top, dashed, with "<n> VU" labels at the right.
  std::vector<LoadChartSeries> series{{"Requests / s", "--c1", {0, 4000}},
                                      {"Errors / s", "--c3", {0, 0}},
                                      {"Active VUs", "--c5", {25, 50}, true}};
  const std::string card = render_load_test_chart("Requests / s and active VUs", "", {0, 10}, series);
  // Each scale adds its own tenth: 4000 gives a top of 4400 and 50 gives 55. The VU steps of 13.75
  // are rounded to whole numbers, so 27.5 reads 28 and 41.25 reads 41.
  EXPECT_EQ(axis_labels(card, "end"), (std::vector<std::string>{"0", "1100", "2200", "3300", "4400"}));
  EXPECT_EQ(axis_labels(card, "start"), (std::vector<std::string>{"0 VU", "14 VU", "28 VU", "41 VU", "55 VU"}));
  // The plot ends at 704 to leave room for them; 50 of 55 VUs is 163.6 px up from 194.
  EXPECT_EQ(path_texts(card), (std::vector<std::string>{"M52.0,194.0L704.0,30.4", "M52.0,194.0L704.0,194.0",
                                                         "M52.0,112.2L704.0,30.4"}));
  // The seconds and the grid lines must end at 704 as well; if only the paths were narrowed,
  // points would no longer stand above their time.
  EXPECT_EQ(axis_labels(card, "middle").back(), "10s");
  EXPECT_NE(card.find("<text x=\"704.0\" y=\"212\" class=\"axis\" text-anchor=\"middle\">10s</text>"),
            std::string::npos);
  EXPECT_NE(card.find("<line x1=\"52\" x2=\"704\" y1=\"194.0\""), std::string::npos);
  // Exactly one dash pattern: the VU line has it and the two series on the left scale do not.
  EXPECT_EQ(count_of(card, "stroke-dasharray=\"4 3\""), 1u);
  // The report's request chart puts its VUs there.
  LoadTestReport r = html_page_report();
  const std::string page = render_load_test_html(r);
  // Five grid labels from one chart, so the latency chart of the same page has no VU scale. The
  // profile text "10 VUs for 30 s" does not match the searched part.
  EXPECT_EQ(count_of(page, " VU</text>"), 5u);
}

TEST(LoadHtmlFormatters, AchievedRateGroupedWithOneDecimal) {
  // Rounding comes before grouping: 999.96 becomes 1000.0 and so needs a comma. Negative, infinite
  // and not-a-number rates read "0.0", so the tile never shows a text that is not a rate.
  const struct {
    double v;
    const char* text;
  } cases[] = {{0, "0.0"},         {33.3, "33.3"},       {999.96, "1,000.0"}, {12345.64, "12,345.6"},
               {1234567.0, "1,234,567.0"}, {-1, "0.0"}, {std::nan(""), "0.0"}, {std::numeric_limits<double>::infinity(), "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(format_grouped_tenths(c.v), c.text) << c.v;
}

TEST(LoadHtmlPage, FrameLineBreaksAndSectionOrder) {
  // A warning and a threshold are added because the order check below needs every section on the
  // page.
  LoadTestReport r = html_page_report();
  r.warnings = {"Only 3 of 10 VUs started."};
  r.thresholds = {LoadThresholdResult{"p95 latency (ms)", 500, 21.004, true}};
  const std::string page = render_load_test_html(r);

  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check that does not scan the page.
  EXPECT_EQ(page.rfind(
                "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                "content=\"width=device-width, initial-scale=1\">\n<title>Load test: Checkout</title><style>\n:root{",
                0),
            0u);
  // Two head lines, fourteen style lines and the line that opens the body; none after.
  EXPECT_EQ(count_of(page, "\n"), 17u);
  EXPECT_NE(page.find("\n.warn{border-left:3px solid var(--c2)}\n</style></head><body><main>\n<div><h1>"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - std::string("</main></body></html>").size()), "</main></body></html>");
  EXPECT_EQ(count_of(page, "<script"), 0u);
  // The search is case-sensitive, so the protocol "HTTP/1.1" and the "HTTP 200" rows do not count.
  EXPECT_EQ(count_of(page, "http"), 1u) << "the one URL is the request's, shown as text";

  const std::vector<std::string> in_order = {
      "<div><h1>Checkout</h1>",
      "<section class=\"card warn\"><h2>Notes</h2><ul><li>Only 3 of 10 VUs started.</li></ul></section>",
      "<div class=\"grid\">",
      "<h2>Requests / s and active VUs</h2>",
      "<h2>Latency over time</h2>",
      "<h2>Latency distribution</h2>",
      "<h2>Status codes &amp; errors</h2>",
      "<h2>Thresholds</h2>",
      "<h2>Requests</h2>",
      "<h2>Sampled responses</h2>",
      "<div class=\"sub\">Generated by Corvanite \u00b7 12 connections opened \u00b7 63.9 KB sent</div></main>",
  };
  // Each part is searched from the end of the one before, so a section that exists but comes too
  // early fails as well. The assertion has to stop the test, since adding a length to npos would
  // wrap the position round.
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    const std::size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " after byte " << at;
    at = found + part.size();
  }

  // The tiles are compared as one string, which fixes their order and that nothing stands between
  // them. The error rate has two decimals, the achieved rate one.
  EXPECT_NE(page.find("<div class=\"stat\"><b>1,000</b><span>Total requests</span></div>"
                      "<div class=\"stat\"><b>33.3</b><span>Achieved RPS</span></div>"
                      "<div class=\"stat\"><b>1.00 %</b><span>Error rate</span></div>"
                      "<div class=\"stat\"><b>11.0 ms</b><span>p50</span></div>"
                      "<div class=\"stat\"><b>21.0 ms</b><span>p95</span></div>"
                      "<div class=\"stat\"><b>40.0 ms</b><span>p99</span></div>"
                      "<div class=\"stat\"><b>12.3 ms</b><span>Mean</span></div>"
                      "<div class=\"stat\"><b>120.0 ms</b><span>Max</span></div>"
                      "<div class=\"stat\"><b>120.6 KB</b><span>Received</span></div>"
                      "<div class=\"stat\"><b>30.00 s</b><span>Duration</span></div></div>"),
            std::string::npos)
      << "the latency tiles read p50, p95 and p99 of the totals";
  EXPECT_NE(page.find("<tr><td>p50</td><td>11.0 ms</td></tr><tr><td>p99.9</td><td>95.5 ms</td></tr></table>"
                      "<div class=\"sub\">min 0.50 ms \u00b7 mean 12.3 ms \u00b7 stdev 3.50 ms \u00b7 p99.9 95.5 ms"
                      "</div></section>"),
            std::string::npos);
  // Shares are taken of all 1000 requests, so 7 gives 0.70 %. Error kinds follow the statuses in
  // the same table, without the "HTTP" prefix.
  EXPECT_NE(page.find("<tr><td>HTTP 200</td><td>990</td><td>99.00 %</td></tr>"
                      "<tr><td>HTTP 500</td><td>7</td><td>0.70 %</td></tr>"
                      "<tr><td>Timeout</td><td>3</td><td>0.30 %</td></tr></table></section>"),
            std::string::npos);
  // The limit is written as given, 500, while the measured 21.004 is cut to two decimals.
  EXPECT_NE(page.find("<tr><td>p95 latency (ms)</td><td>500</td><td>21.00</td>"
                      "<td><span class=\"pill ok\">pass</span></td></tr></table></section>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>POST</b> Create order<div class=\"sub\">http://127.0.0.1:8080/orders</div></td>"
                      "<td>1,000</td><td>7</td><td>3</td><td>11.0 ms</td><td>21.0 ms</td><td>40.0 ms</td>"
                      "<td>120.0 ms</td></tr></table></section>"),
            std::string::npos);
}

TEST(LoadHtmlPage, SectionsAReportLeavesOut) {
  // Only the timeline and the samples need clearing, as warnings and thresholds are already empty.
  // Both charts are drawn from the timeline, so both disappear with it.
  LoadTestReport bare = html_page_report();
  bare.timeline.clear();
  bare.samples.clear();
  const std::string page = render_load_test_html(bare);
  EXPECT_EQ(count_of(page, "<svg"), 0u);
  EXPECT_EQ(count_of(page, "Latency over time"), 0u);
  EXPECT_EQ(count_of(page, "<h2>Notes</h2>"), 0u);
  EXPECT_EQ(count_of(page, "<h2>Thresholds</h2>"), 0u);
  EXPECT_EQ(count_of(page, "<h2>Sampled responses</h2>"), 0u);
  for (const char* kept : {"<h2>Latency distribution</h2>", "<h2>Status codes &amp; errors</h2>", "<h2>Requests</h2>",
                           "Generated by Corvanite"}) {
    EXPECT_EQ(count_of(page, kept), 1u) << kept;
  }
  // The control for the count of 0 above: with its timeline the same report draws two charts.
  EXPECT_EQ(count_of(render_load_test_html(html_page_report()), "<svg"), 2u);

  // Every list empty still gives a whole page, each kept table with its heading row only.
  const std::string empty = render_load_test_html(LoadTestReport{});
  EXPECT_NE(empty.find("<table><tr><th>Percentile</th><th>Latency</th></tr></table>"), std::string::npos);
  EXPECT_NE(empty.find("<th>Share</th></tr></table></section>"), std::string::npos);
  EXPECT_NE(empty.find("<th>Max</th></tr></table></section>"), std::string::npos);
  // The separators stay even when the texts between them are empty, and a default report counts as
  // completed. No pill follows because there are no thresholds.
  EXPECT_EQ(header_line(empty), " \u00b7  \u00b7  \u00b7  \u00b7 Completed ");
  EXPECT_EQ(empty.substr(empty.size() - 21), "</main></body></html>");
}

TEST(LoadHtmlPage, HeaderStatusWordAndThresholdPill) {
  const LoadThresholdResult held{"p95 latency (ms)", 250, 21, true};
  const LoadThresholdResult missed{"Requests / s", 50, 33.3, false};
  // The status word and the pill are independent: a cancelled run can still have failed
  // thresholds. Without thresholds there is no pill whatever `passed` says, as the running case
  // with false shows, and the line then ends in the space after the status word.
  const struct {
    LoadTestStatus status;
    std::vector<LoadThresholdResult> thresholds;
    bool passed;
    const char* ending;
  } cases[] = {
      {LoadTestStatus::Completed, {}, true, "Completed "},
      {LoadTestStatus::Cancelled, {}, true, "Stopped early "},
      {LoadTestStatus::Running, {}, false, "Running "},
      {LoadTestStatus::Completed, {held}, true, "Completed <span class=\"pill ok\">Thresholds passed</span>"},
      {LoadTestStatus::Cancelled, {held, missed}, false,
       "Stopped early <span class=\"pill bad\">Thresholds failed</span>"},
  };
  for (const auto& c : cases) {
    LoadTestReport r = html_page_report();
    r.status = c.status;
    r.thresholds = c.thresholds;
    r.passed = c.passed;
    SCOPED_TRACE(c.ending);
    const std::string page = render_load_test_html(r);
    EXPECT_EQ(header_line(page), std::string("POST Create order \u00b7 10 VUs for 30 s \u00b7 HTTP/1.1 \u00b7 "
                                             "2026-12-28T06:00:00Z \u00b7 ") +
                                     c.ending);
    EXPECT_EQ(count_of(page, "<h2>Thresholds</h2>"), c.thresholds.empty() ? 0u : 1u);
  }

  // Each row carries the pill of its own result: the threshold that held still reads "pass" in a
  // report that failed as a whole.
  LoadTestReport failed = html_page_report();
  failed.thresholds = {held, missed};
  failed.passed = false;
  EXPECT_NE(render_load_test_html(failed).find(
                "<tr><td>p95 latency (ms)</td><td>250</td><td>21.00</td><td><span class=\"pill ok\">pass</span></td></tr>"
                "<tr><td>Requests / s</td><td>50</td><td>33.30</td><td><span class=\"pill bad\">fail</span></td></tr>"),
            std::string::npos);

  // Limits are read by people: large and small ones stay in plain digits.
  LoadTestReport large = html_page_report();
  // The shortest form of these numbers would be 1e+05 and 1e-05, and two fixed decimals would turn
  // the second into 0.00.
  large.thresholds = {{"Total requests", 100000, 1, false}, {"Error rate (%)", 0.00001, 0, true}};
  const std::string page = render_load_test_html(large);
  EXPECT_NE(page.find("<td>Total requests</td><td>100000</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>Error rate (%)</td><td>0.00001</td>"), std::string::npos);
}

TEST(LoadHtmlPage, EveryTextFromTheReportIsEscaped) {
  // All five characters with a meaning in HTML. The "<q" at the front also serves as a marker,
  // because the page has no such tag of its own and one unescaped copy is enough to find it.
  const std::string raw = "<q>&\"'";
  const std::string escaped = "&lt;q&gt;&amp;&quot;&#39;";
  // Each entry puts the raw text into one field and says how often the page shows it. The name
  // counts twice, in the title and in the heading. The sample body also tries to close its block
  // and open a script, which must stay text.
  const struct {
    const char* field;
    std::function<void(LoadTestReport&)> set;
    std::size_t times;
  } fields[] = {
      {"name", [&](LoadTestReport& r) { r.name = raw; }, 2},
      {"target_label", [&](LoadTestReport& r) { r.target_label = raw; }, 1},
      {"profile_label", [&](LoadTestReport& r) { r.profile_label = raw; }, 1},
      {"protocol", [&](LoadTestReport& r) { r.protocol = raw; }, 1},
      {"started_at", [&](LoadTestReport& r) { r.started_at = raw; }, 1},
      {"warning", [&](LoadTestReport& r) { r.warnings = {raw}; }, 1},
      {"status label", [&](LoadTestReport& r) { r.totals.statuses[0].label = raw; }, 1},
      {"error kind", [&](LoadTestReport& r) { r.totals.errors_by_kind[0].label = raw; }, 1},
      {"threshold name", [&](LoadTestReport& r) { r.thresholds = {{raw, 1, 2, false}}; }, 1},
      {"request method", [&](LoadTestReport& r) { r.per_request[0].method = raw; }, 1},
      {"request name", [&](LoadTestReport& r) { r.per_request[0].name = raw; }, 1},
      {"request url", [&](LoadTestReport& r) { r.per_request[0].url = raw; }, 1},
      {"sample request", [&](LoadTestReport& r) { r.samples[0].request = raw; }, 1},
      {"sample error", [&](LoadTestReport& r) { r.samples[0].error = raw; }, 1},
      {"sample body", [&](LoadTestReport& r) { r.samples[0].body = raw + "</pre><script>x()</script>"; }, 1},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    // A fresh report for each field keeps the counts apart; a text left over from an earlier entry
    // would add to the next one.
    LoadTestReport r = html_page_report();
    f.set(r);
    const std::string page = render_load_test_html(r);
    EXPECT_EQ(count_of(page, "<q"), 0u);
    EXPECT_EQ(count_of(page, "<script"), 0u);
    EXPECT_EQ(count_of(page, escaped), f.times);
  }

  LoadTestReport named = html_page_report();
  named.name = "A<b & \"c\" 'd'";
  const std::string page = render_load_test_html(named);
  EXPECT_NE(page.find("<title>Load test: A&lt;b &amp; &quot;c&quot; &#39;d&#39;</title>"), std::string::npos);
  EXPECT_NE(page.find("<div><h1>A&lt;b &amp; &quot;c&quot; &#39;d&#39;</h1>"), std::string::npos);
}

TEST(LoadHtmlPage, SharesWithoutRequests) {
  LoadTestReport r = html_page_report();
  // The lists still hold counts while the total is 0, so a plain division would give infinity for
  // 4 and not-a-number for 0. Each share has to read 0.00 % instead.
  r.totals.requests = 0;
  r.totals.statuses = {{"200", 4}, {"503", 0}};
  r.totals.errors_by_kind = {{"Connection refused", 2}};
  const std::string page = render_load_test_html(r);
  EXPECT_NE(page.find("<tr><td>HTTP 200</td><td>4</td><td>0.00 %</td></tr>"
                      "<tr><td>HTTP 503</td><td>0</td><td>0.00 %</td></tr>"
                      "<tr><td>Connection refused</td><td>2</td><td>0.00 %</td></tr></table>"),
            std::string::npos);
  // The three table rows and nothing else: the error rate tile also ends in a percent sign but
  // closes with another tag.
  EXPECT_EQ(count_of(page, " %</td></tr>"), 3u);
}

TEST(LoadHtmlPage, SampledResponses) {
  LoadTestReport r = html_page_report();
  // One answered, one failed with a status and one without any answer. The time into the run is in
  // seconds with one decimal, so 2040 gives 2.0 s and 29999 gives 30.0 s, while the duration uses
  // the usual format, 1250 as 1.25 s. Status 0 is replaced by the word ERROR, and the error text
  // comes last.
  r.samples = {
      LoadSample{1500, "POST Create order", 200, true, std::nullopt, 11.5, "{\"id\":1}\nline two"},
      LoadSample{2040, "GET Stock", 503, false, std::nullopt, 1250, ""},
      LoadSample{29999, "GET Stock", 0, false, "Connection refused", 0.25, ""},
  };
  const std::string page = render_load_test_html(r);
  EXPECT_NE(page.find("<section class=\"card\"><h2>Sampled responses</h2>"
                      "<div style=\"margin:8px 0\"><span class=\"pill ok\">200</span> POST Create order \u00b7 1.5 s "
                      "\u00b7 11.5 ms<pre>{&quot;id&quot;:1}\nline two</pre></div>"
                      "<div style=\"margin:8px 0\"><span class=\"pill bad\">503</span> GET Stock \u00b7 2.0 s \u00b7 "
                      "1.25 s</div>"
                      "<div style=\"margin:8px 0\"><span class=\"pill bad\">ERROR</span> GET Stock \u00b7 30.0 s \u00b7 "
                      "0.25 ms \u00b7 Connection refused</div></section>"),
            std::string::npos);
  // Only the first sample has a body; an empty one brings no block at all. The line break inside
  // the body is kept as it is.
  EXPECT_EQ(count_of(page, "<pre>"), 1u);
}

TEST(LoadHtmlPage, StoredReportRendersToTheKeptPage) {
  const fs::path dir = fs::path(CORVANITE_SOURCE_DIR) / "tests/fixtures/loadtest";
  const std::string json = testing::read_file_bytes(dir / "report.json");
  const std::string kept = testing::read_file_bytes(dir / "report.html");
  // An empty fixture is reported here, before it could show up as a parse error or as a page that
  // differs.
  ASSERT_FALSE(json.empty());
  ASSERT_FALSE(kept.empty());
  auto report = deserialize_load_test_report(json);
  ASSERT_TRUE(report) << report.error().message;
  const std::string page = render_load_test_html(*report);
  if (page != kept) {
    // Left beside the build for a look at the difference.
    const fs::path out = fs::temp_directory_path() / "corvanite-loadtest-report.html";
    // Written in binary so that line ends stay as rendered and the file can be compared byte for
    // byte. The stream is a temporary, so it is closed before the failure below names the path.
    std::ofstream(out, std::ios::binary) << page;
    FAIL() << "the page differs from report.html; the rendered page is at " << out;
  }
}

}  // namespace
}  // namespace corvanite
