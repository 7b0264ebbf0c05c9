/*
 * Gives the record reader one field table for each record of a response comparison, and builds on
 * these tables the two conversions at the end: a report to JSON text, and a JSON value to
 * DiffOptions. Each describe_record overload is chosen by its tag argument and returns a reference
 * to a constant table that lives as long as the program, so callers share it without locking.
 * ResponseDiffReport is the root: its entries lead to the options, side summaries, rows, counts
 * and body diff, which have tables of their own.
 */
#include "core/processing/diff/diff_types.h"

#include "core/http/execution_result.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

// The tag carries nothing but the type, so the compiler picks the table by overload. DiffOptions
// is the one record here whose entries are MayBeAbsent, because it is read from a caller who may
// name only the rules wanted; the struct itself starts with false and two empty lists. The same
// table also serves the `options` entry of the report.
const reader::RecordSpec<DiffOptions>& describe_record(reader::tag<DiffOptions>) {
  // Both constants must be static: the function hands out a reference to kSpec, and kSpec is built
  // from kFields, which has to outlive the call as well. The array type is deduced, so the entries
  // of a table must share one type, whether the member is a bool or a list.
  static constexpr std::array kFields{
      CORV_FIELD(DiffOptions, sort_keys, Presence::MayBeAbsent,
                 "Sort object keys before comparing (key order is not a change)."),
      CORV_FIELD(DiffOptions, ignore_paths, Presence::MayBeAbsent,
                 "JSON paths removed from both bodies before comparing."),
      CORV_FIELD(DiffOptions, ignore_headers, Presence::MayBeAbsent,
                 "Header names / `*` globs left out of the header counts."),
  };
  static constexpr reader::RecordSpec<DiffOptions> kSpec{"DiffOptions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffOptions)

const reader::RecordSpec<DiffCounts>& describe_record(reader::tag<DiffCounts>) {
  // One shape serves three tallies: the header rows, the lines of the text view and, for JSON
  // bodies, the fields. A new counter added here therefore shows up in all three places of the
  // report.
  static constexpr std::array kFields{
      CORV_FIELD(DiffCounts, added, Presence::Required),
      CORV_FIELD(DiffCounts, removed, Presence::Required),
      CORV_FIELD(DiffCounts, modified, Presence::Required),
      CORV_FIELD(DiffCounts, unchanged, Presence::Required),
      CORV_FIELD(DiffCounts, ignored, Presence::Required, "Left out by an ignore rule."),
  };
  static constexpr reader::RecordSpec<DiffCounts> kSpec{"DiffCounts", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffCounts)

const reader::RecordSpec<DiffSideSummary>& describe_record(reader::tag<DiffSideSummary>) {
  // Presence::Required is about the key, not the value. `timing` and `environment_name` are
  // optionals that are often empty, yet their keys are written all the same, so a reader of the
  // JSON can rely on finding them. `http_version` has no such empty state and uses an empty string
  // instead.
  static constexpr std::array kFields{
      CORV_FIELD(DiffSideSummary, label, Presence::Required),
      CORV_FIELD(DiffSideSummary, source_kind, Presence::Required, "`execution`, `history` or `proxy`."),
      CORV_FIELD(DiffSideSummary, source_id, Presence::Required),
      CORV_FIELD(DiffSideSummary, method, Presence::Required),
      CORV_FIELD(DiffSideSummary, url, Presence::Required),
      CORV_FIELD(DiffSideSummary, status_code, Presence::Required),
      CORV_FIELD(DiffSideSummary, status_text, Presence::Required),
      CORV_FIELD(DiffSideSummary, http_version, Presence::Required,
                 "Empty for history entries (not recorded)."),
      CORV_FIELD(DiffSideSummary, content_type, Presence::Required),
      CORV_FIELD(DiffSideSummary, body_size_bytes, Presence::Required),
      CORV_FIELD(DiffSideSummary, total_us, Presence::Required),
      CORV_FIELD(DiffSideSummary, timing, Presence::Required,
                 "Full waterfall for executions; history entries only have `total_us`."),
      CORV_FIELD(DiffSideSummary, started_at, Presence::Required),
      CORV_FIELD(DiffSideSummary, environment_name, Presence::Required,
                 "Set for \"Run & Diff Environments\"."),
  };
  static constexpr reader::RecordSpec<DiffSideSummary> kSpec{"DiffSideSummary", kFields,
                                                             "One response being compared."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffSideSummary)

const reader::RecordSpec<HeaderDiffRow>& describe_record(reader::tag<HeaderDiffRow>) {
  // `ignored` stands beside `kind` instead of being one of its values, so a row can say that a
  // header was modified and also that a rule leaves it out. `left` and `right` are optionals,
  // which keeps a missing header apart from one with an empty value.
  static constexpr std::array kFields{
      CORV_FIELD(HeaderDiffRow, name, Presence::Required),
      CORV_FIELD(HeaderDiffRow, left, Presence::Required),
      CORV_FIELD(HeaderDiffRow, right, Presence::Required),
      CORV_FIELD(HeaderDiffRow, kind, Presence::Required),
      CORV_FIELD(HeaderDiffRow, ignored, Presence::Required),
  };
  static constexpr reader::RecordSpec<HeaderDiffRow> kSpec{"HeaderDiffRow", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HeaderDiffRow)

const reader::RecordSpec<TimingDiffRow>& describe_record(reader::tag<TimingDiffRow>) {
  // Both times are optionals so that a phase one side has no figure for stays distinct from a
  // phase that took 0.
  static constexpr std::array kFields{
      CORV_FIELD(TimingDiffRow, phase, Presence::Required),
      CORV_FIELD(TimingDiffRow, left_us, Presence::Required),
      CORV_FIELD(TimingDiffRow, right_us, Presence::Required),
  };
  static constexpr reader::RecordSpec<TimingDiffRow> kSpec{"TimingDiffRow", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TimingDiffRow)

const reader::RecordSpec<StructuralChange>& describe_record(reader::tag<StructuralChange>) {
  // The structural walk fills `left` and `right` by kind: Added has only `right`, Removed only
  // `left`, Modified both. A JSON null is previewed as a value, so it is not the same as an empty
  // optional.
  static constexpr std::array kFields{
      CORV_FIELD(StructuralChange, path, Presence::Required,
                 "JSONPath, e.g. `$.args.env` (usable as an ignore path)."),
      CORV_FIELD(StructuralChange, kind, Presence::Required),
      CORV_FIELD(StructuralChange, left, Presence::Required,
                 "Compact preview of the value (at most 120 characters)."),
      CORV_FIELD(StructuralChange, right, Presence::Required),
  };
  static constexpr reader::RecordSpec<StructuralChange> kSpec{"StructuralChange", kFields,
                                                              "A field that differs between the two JSON bodies."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StructuralChange)

const reader::RecordSpec<BodyDiff>& describe_record(reader::tag<BodyDiff>) {
  static constexpr std::array kFields{
      CORV_FIELD(BodyDiff, mode, Presence::Required),
      CORV_FIELD(BodyDiff, identical, Presence::Required),
      CORV_FIELD(BodyDiff, lines, Presence::Required,
                 "Line counts of the text view (`modified` = lines in changed blocks present on both "
                 "sides)."),
      CORV_FIELD(BodyDiff, fields, Presence::Required,
                 "JSON only: field counts (`ignored` = fields removed by ignore paths on both sides)."),
      CORV_FIELD(BodyDiff, changes, Presence::Required,
                 "JSON only: the first [`MAX_LISTED_CHANGES`] changed fields."),
      CORV_FIELD(BodyDiff, changes_total, Presence::Required),
      CORV_FIELD(BodyDiff, ignore_path_errors, Presence::Required,
                 "Ignore paths that could not be parsed: `\"<path>: <why>\"`."),
      CORV_FIELD(BodyDiff, unmatched_ignore_paths, Presence::Required,
                 "Valid ignore paths that matched nothing on either side."),
      CORV_FIELD(BodyDiff, view_truncated, Presence::Required,
                 "The text view holds only the first 4 MB of a side."),
      CORV_FIELD(BodyDiff, left_text_bytes, Presence::Required),
      CORV_FIELD(BodyDiff, right_text_bytes, Presence::Required),
      CORV_FIELD(BodyDiff, ranges, Presence::Required,
                 "Changed ranges for the merge view: `[fromA, toA, fromB, toB]*` in UTF-16 code units."),
      CORV_FIELD(BodyDiff, left_lines, Presence::Required,
                 "Changed lines of the left text: `[startLine, endLine (exclusive), kind]*`,\n"
                 "0-based; kind `0` removed, `2` modified."),
      CORV_FIELD(BodyDiff, right_lines, Presence::Required,
                 "Changed lines of the right text; kind `1` added, `2` modified."),
      CORV_FIELD(BodyDiff, precise, Presence::Required,
                 "`false` when the time budget ran out and the diff is coarser than minimal."),
      CORV_FIELD(BodyDiff, notes, Presence::Required),
  };
  static constexpr reader::RecordSpec<BodyDiff> kSpec{"BodyDiff", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(BodyDiff)

const reader::RecordSpec<ResponseDiffReport>& describe_record(reader::tag<ResponseDiffReport>) {
  // `diff_id` and `revision` together name the texts of this report: they are fetched separately,
  // and a request for a revision that a newer one has replaced is refused. The options are
  // repeated in the report so that a result can be tied to the rules that produced it.
  static constexpr std::array kFields{
      CORV_FIELD(ResponseDiffReport, diff_id, Presence::Required),
      CORV_FIELD(ResponseDiffReport, revision, Presence::Required,
                 "Increases with every recomputation; the texts are fetched for one revision."),
      CORV_FIELD(ResponseDiffReport, left, Presence::Required),
      CORV_FIELD(ResponseDiffReport, right, Presence::Required),
      CORV_FIELD(ResponseDiffReport, options, Presence::Required),
      CORV_FIELD(ResponseDiffReport, identical, Presence::Required,
                 "Status, (non-ignored) headers and body are all equal."),
      CORV_FIELD(ResponseDiffReport, status_changed, Presence::Required),
      CORV_FIELD(ResponseDiffReport, headers, Presence::Required),
      CORV_FIELD(ResponseDiffReport, header_counts, Presence::Required),
      CORV_FIELD(ResponseDiffReport, timing, Presence::Required),
      CORV_FIELD(ResponseDiffReport, body, Presence::Required),
      field<&ResponseDiffReport::suggested_ignore_paths>(
          "suggested_ignore_paths", Presence::Required,
          "Changed fields that look per-request (timestamps, trace ids, ...): one click to ignore."),
      CORV_FIELD(ResponseDiffReport, suggested_ignore_headers, Presence::Required),
      CORV_FIELD(ResponseDiffReport, elapsed_us, Presence::Required),
  };
  static constexpr reader::RecordSpec<ResponseDiffReport> kSpec{"ResponseDiffReport", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ResponseDiffReport)

std::string serialize_response_diff_report(const ResponseDiffReport& report) {
  // The order of entries in the tables above is the order of keys in this text, so moving an entry
  // changes the output.
  return reader::to_json_text(report);
}

// A failed read comes back as the error of the Result. The paths and header names are not parsed
// at this point, so a malformed ignore path still gets through here and is reported later in
// `ignore_path_errors`.
Result<DiffOptions> deserialize_diff_options(const reader::Value& v) {
  return reader::read_as<DiffOptions>(v, reader::ReadMode::Command);
}

}  // namespace corvanite
