/*
 * Compares two loaded responses and fills one report plus the two texts that its body view counts
 * offsets in. Ignore paths are parsed first; then the pair of prepared bodies picks a branch: both
 * JSON, both binary, one binary, or the remaining text pairings. Each branch settles the body's
 * mode and verdict, and the line diff then runs on whatever texts the branch left. Suggestions
 * come after the header rows because they read finished results. The overall verdict combines
 * status, header counts and body.
 */
#include "core/processing/diff/diff_responses.h"

#include <fmt/format.h>

#include "core/processing/diff/diff_rows.h"
#include "core/processing/diff/ignore_path.h"
#include "core/processing/diff/json_structural_diff.h"
#include "core/processing/diff/text_view.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! A side's text when the other side is not JSON too: normalized JSON as pretty text, the
//! prepared text, or nothing for a binary body.
std::string side_text(const PreparedDiffBody& body, const std::vector<IgnorePath>& paths, bool sort_keys) {
  if (const auto* json = std::get_if<CompactJson>(&body.body)) {
    // The caller compares these texts to decide identity, so ignore paths and key sorting affect
    // that verdict even when just one side is JSON.
    return pretty_json_text(normalize_json_body(*json, paths, sort_keys).value);
  }
  if (const auto* text = std::get_if<PreparedText>(&body.body)) return text->text;
  return {};
}

std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  // A negative difference cast to an unsigned type would wrap to a huge number, so a start later
  // than now counts as zero.
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

}  // namespace

DiffResult diff_responses(const DiffSide& left, const DiffSide& right, const PreparedDiffBody& left_body,
                          const PreparedDiffBody& right_body, const DiffOptions& options,
                          std::chrono::steady_clock::duration line_budget) {
  const auto started = std::chrono::steady_clock::now();
  DiffResult result;
  ResponseDiffReport& report = result.report;
  BodyDiff& body = report.body;
  if (left_body.note) body.notes.push_back(*left_body.note);
  if (right_body.note) body.notes.push_back(*right_body.note);

  std::vector<IgnorePath> paths;
  for (const auto& entry : options.ignore_paths) {
    const std::string_view trimmed = trim_unicode_whitespace(entry);
    // A blank entry is dropped silently. One that does not parse is listed with the parser's
    // message, and the comparison goes on without it.
    if (trimmed.empty()) continue;
    auto path = parse_ignore_path(trimmed);
    if (path) paths.push_back(std::move(*path));
    else body.ignore_path_errors.push_back(fmt::format("{}: {}", trimmed, path.error()));
  }

  const auto* lj = std::get_if<CompactJson>(&left_body.body);
  const auto* rj = std::get_if<CompactJson>(&right_body.body);
  if (lj && rj) {
    const NormalizedJson l = normalize_json_body(*lj, paths, options.sort_keys);
    const NormalizedJson r = normalize_json_body(*rj, paths, options.sort_keys);
    StructuralDiffCollector collector;
    std::string path = "$";
    diff_json_values(l.value, l.value.root(), r.value, r.value.root(), path, collector);
    DiffCounts fields = collector.counts;
    // The removed counts run parallel to paths. If path i took out 2 members on the left and 1 on
    // the right, ignored grows by 3; with 0 and 0 the path is listed as unmatched. A match on one
    // side is enough to keep it off that list.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      fields.ignored += l.removed[i] + r.removed[i];
      if (l.removed[i] == 0 && r.removed[i] == 0) body.unmatched_ignore_paths.push_back(paths[i].text);
    }
    body.fields = fields;
    body.changes = std::move(collector.changes);
    // The total comes from the counts, not from the length of changes, and leaves ignored fields
    // out, so bodies that differ just in ignored members are identical.
    body.changes_total = fields.added + fields.removed + fields.modified;
    body.identical = body.changes_total == 0;
    body.mode = BodyDiffMode::Json;
    // The verdict was already taken from the values, so cutting the text here cannot hide a
    // difference from it.
    result.left_text = pretty_json_text(l.value, kTextViewLimit);  // only the cut part is shown
    result.right_text = pretty_json_text(r.value, kTextViewLimit);
  } else if (left_body.is_binary() && right_body.is_binary()) {
    const auto& l = std::get<PreparedBinary>(left_body.body);
    const auto& r = std::get<PreparedBinary>(right_body.body);
    // Both texts stay empty in the binary branches, so the line diff below gets two empty strings.
    body.identical = l.sha256 == r.sha256;
    body.notes.push_back(fmt::format("Binary bodies ({} vs {} bytes) are compared by SHA-256: {}.", l.size, r.size,
                                     body.identical ? "identical" : "different"));
    body.mode = BodyDiffMode::Binary;
  } else if (left_body.is_binary() || right_body.is_binary()) {
    body.notes.push_back("One body is binary and the other is text; only sizes are compared.");
    body.identical = false;
    body.mode = BodyDiffMode::Binary;
  } else {
    result.left_text = side_text(left_body, paths, options.sort_keys);
    result.right_text = side_text(right_body, paths, options.sort_keys);
    body.identical = result.left_text == result.right_text;
    if (!paths.empty()) body.notes.push_back("Ignore paths apply to JSON bodies only.");
    const auto* lt = std::get_if<PreparedText>(&left_body.body);
    const auto* rt = std::get_if<PreparedText>(&right_body.body);
    // Xml needs XML on both sides; XML against plain text or against JSON is shown as Text.
    body.mode = lt && rt && lt->is_xml && rt->is_xml ? BodyDiffMode::Xml : BodyDiffMode::Text;
  }

  // The deadline is counted from this point, so time already spent on normalizing the bodies is
  // not taken from the line budget.
  diff_text_view(result.left_text, result.right_text, body.mode == BodyDiffMode::Json, body,
                 std::chrono::steady_clock::now() + line_budget);

  diff_header_rows(left.headers, right.headers, options.ignore_headers, report.headers, report.header_counts);
  report.suggested_ignore_paths = suggest_ignore_paths(body.changes, options.ignore_paths);
  report.suggested_ignore_headers = suggest_ignore_headers(report.headers);
  report.left = left.summary;
  report.right = right.summary;
  report.options = options;
  report.status_changed = left.summary.status_code != right.summary.status_code;
  const DiffCounts& h = report.header_counts;
  // Ignored headers, timing, sizes and labels have no say here: equal status codes, equal bodies
  // and one differing but ignored header still give identical.
  report.identical = !report.status_changed && h.added == 0 && h.removed == 0 && h.modified == 0 && body.identical;
  report.timing = diff_timing_rows(left.summary, right.summary);
  report.elapsed_us = micros_since(started);
  return result;
}

}  // namespace corvanite
