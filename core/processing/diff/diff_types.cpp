#include "core/processing/diff/diff_types.h"

#include "core/http/execution_result.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DiffOptions>& describe_record(reader::tag<DiffOptions>) {
  static constexpr std::array kFields{
      field<&DiffOptions::sort_keys>("sort_keys", Presence::MayBeAbsent,
                                     "Sort object keys before comparing (key order is not a change)."),
      field<&DiffOptions::ignore_paths>("ignore_paths", Presence::MayBeAbsent,
                                        "JSON paths removed from both bodies before comparing."),
      field<&DiffOptions::ignore_headers>("ignore_headers", Presence::MayBeAbsent,
                                          "Header names / `*` globs left out of the header counts."),
  };
  static constexpr reader::RecordSpec<DiffOptions> kSpec{"DiffOptions", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffOptions)

const reader::RecordSpec<DiffCounts>& describe_record(reader::tag<DiffCounts>) {
  static constexpr std::array kFields{
      field<&DiffCounts::added>("added", Presence::Required),
      field<&DiffCounts::removed>("removed", Presence::Required),
      field<&DiffCounts::modified>("modified", Presence::Required),
      field<&DiffCounts::unchanged>("unchanged", Presence::Required),
      field<&DiffCounts::ignored>("ignored", Presence::Required, "Left out by an ignore rule."),
  };
  static constexpr reader::RecordSpec<DiffCounts> kSpec{"DiffCounts", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffCounts)

const reader::RecordSpec<DiffSideSummary>& describe_record(reader::tag<DiffSideSummary>) {
  static constexpr std::array kFields{
      field<&DiffSideSummary::label>("label", Presence::Required),
      field<&DiffSideSummary::source_kind>("source_kind", Presence::Required, "`execution`, `history` or `proxy`."),
      field<&DiffSideSummary::source_id>("source_id", Presence::Required),
      field<&DiffSideSummary::method>("method", Presence::Required),
      field<&DiffSideSummary::url>("url", Presence::Required),
      field<&DiffSideSummary::status_code>("status_code", Presence::Required),
      field<&DiffSideSummary::status_text>("status_text", Presence::Required),
      field<&DiffSideSummary::http_version>("http_version", Presence::Required,
                                            "Empty for history entries (not recorded)."),
      field<&DiffSideSummary::content_type>("content_type", Presence::Required),
      field<&DiffSideSummary::body_size_bytes>("body_size_bytes", Presence::Required),
      field<&DiffSideSummary::total_us>("total_us", Presence::Required),
      field<&DiffSideSummary::timing>("timing", Presence::Required,
                                      "Full waterfall for executions; history entries only have `total_us`."),
      field<&DiffSideSummary::started_at>("started_at", Presence::Required),
      field<&DiffSideSummary::environment_name>("environment_name", Presence::Required,
                                                "Set for \"Run & Diff Environments\"."),
  };
  static constexpr reader::RecordSpec<DiffSideSummary> kSpec{"DiffSideSummary", kFields,
                                                             "One response being compared."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffSideSummary)

const reader::RecordSpec<HeaderDiffRow>& describe_record(reader::tag<HeaderDiffRow>) {
  static constexpr std::array kFields{
      field<&HeaderDiffRow::name>("name", Presence::Required),
      field<&HeaderDiffRow::left>("left", Presence::Required),
      field<&HeaderDiffRow::right>("right", Presence::Required),
      field<&HeaderDiffRow::kind>("kind", Presence::Required),
      field<&HeaderDiffRow::ignored>("ignored", Presence::Required),
  };
  static constexpr reader::RecordSpec<HeaderDiffRow> kSpec{"HeaderDiffRow", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HeaderDiffRow)

const reader::RecordSpec<TimingDiffRow>& describe_record(reader::tag<TimingDiffRow>) {
  static constexpr std::array kFields{
      field<&TimingDiffRow::phase>("phase", Presence::Required),
      field<&TimingDiffRow::left_us>("left_us", Presence::Required),
      field<&TimingDiffRow::right_us>("right_us", Presence::Required),
  };
  static constexpr reader::RecordSpec<TimingDiffRow> kSpec{"TimingDiffRow", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(TimingDiffRow)

const reader::RecordSpec<StructuralChange>& describe_record(reader::tag<StructuralChange>) {
  static constexpr std::array kFields{
      field<&StructuralChange::path>("path", Presence::Required,
                                     "JSONPath, e.g. `$.args.env` (usable as an ignore path)."),
      field<&StructuralChange::kind>("kind", Presence::Required),
      field<&StructuralChange::left>("left", Presence::Required,
                                     "Compact preview of the value (at most 120 characters)."),
      field<&StructuralChange::right>("right", Presence::Required),
  };
  static constexpr reader::RecordSpec<StructuralChange> kSpec{"StructuralChange", kFields,
                                                              "A field that differs between the two JSON bodies."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StructuralChange)

const reader::RecordSpec<BodyDiff>& describe_record(reader::tag<BodyDiff>) {
  static constexpr std::array kFields{
      field<&BodyDiff::mode>("mode", Presence::Required),
      field<&BodyDiff::identical>("identical", Presence::Required),
      field<&BodyDiff::lines>("lines", Presence::Required,
                              "Line counts of the text view (`modified` = lines in changed blocks present on both "
                              "sides)."),
      field<&BodyDiff::fields>("fields", Presence::Required,
                               "JSON only: field counts (`ignored` = fields removed by ignore paths on both sides)."),
      field<&BodyDiff::changes>("changes", Presence::Required,
                                "JSON only: the first [`MAX_LISTED_CHANGES`] changed fields."),
      field<&BodyDiff::changes_total>("changes_total", Presence::Required),
      field<&BodyDiff::ignore_path_errors>("ignore_path_errors", Presence::Required,
                                           "Ignore paths that could not be parsed: `\"<path>: <why>\"`."),
      field<&BodyDiff::unmatched_ignore_paths>("unmatched_ignore_paths", Presence::Required,
                                               "Valid ignore paths that matched nothing on either side."),
      field<&BodyDiff::view_truncated>("view_truncated", Presence::Required,
                                       "The text view holds only the first 4 MB of a side."),
      field<&BodyDiff::left_text_bytes>("left_text_bytes", Presence::Required),
      field<&BodyDiff::right_text_bytes>("right_text_bytes", Presence::Required),
      field<&BodyDiff::ranges>("ranges", Presence::Required,
                               "Changed ranges for the merge view: `[fromA, toA, fromB, toB]*` in UTF-16 code units."),
      field<&BodyDiff::left_lines>("left_lines", Presence::Required,
                                   "Changed lines of the left text: `[startLine, endLine (exclusive), kind]*`,\n"
                                   "0-based; kind `0` removed, `2` modified."),
      field<&BodyDiff::right_lines>("right_lines", Presence::Required,
                                    "Changed lines of the right text; kind `1` added, `2` modified."),
      field<&BodyDiff::precise>("precise", Presence::Required,
                                "`false` when the time budget ran out and the diff is coarser than minimal."),
      field<&BodyDiff::notes>("notes", Presence::Required),
  };
  static constexpr reader::RecordSpec<BodyDiff> kSpec{"BodyDiff", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(BodyDiff)

const reader::RecordSpec<ResponseDiffReport>& describe_record(reader::tag<ResponseDiffReport>) {
  static constexpr std::array kFields{
      field<&ResponseDiffReport::diff_id>("diff_id", Presence::Required),
      field<&ResponseDiffReport::revision>("revision", Presence::Required,
                                           "Increases with every recomputation; the texts are fetched for one revision."),
      field<&ResponseDiffReport::left>("left", Presence::Required),
      field<&ResponseDiffReport::right>("right", Presence::Required),
      field<&ResponseDiffReport::options>("options", Presence::Required),
      field<&ResponseDiffReport::identical>("identical", Presence::Required,
                                            "Status, (non-ignored) headers and body are all equal."),
      field<&ResponseDiffReport::status_changed>("status_changed", Presence::Required),
      field<&ResponseDiffReport::headers>("headers", Presence::Required),
      field<&ResponseDiffReport::header_counts>("header_counts", Presence::Required),
      field<&ResponseDiffReport::timing>("timing", Presence::Required),
      field<&ResponseDiffReport::body>("body", Presence::Required),
      field<&ResponseDiffReport::suggested_ignore_paths>(
          "suggested_ignore_paths", Presence::Required,
          "Changed fields that look per-request (timestamps, trace ids, ...): one click to ignore."),
      field<&ResponseDiffReport::suggested_ignore_headers>("suggested_ignore_headers", Presence::Required),
      field<&ResponseDiffReport::elapsed_us>("elapsed_us", Presence::Required),
  };
  static constexpr reader::RecordSpec<ResponseDiffReport> kSpec{"ResponseDiffReport", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ResponseDiffReport)

std::string serialize_response_diff_report(const ResponseDiffReport& report) {
  return reader::to_json_text(report);
}

Result<DiffOptions> deserialize_diff_options(const reader::Value& v) {
  return reader::read_as<DiffOptions>(v, reader::ReadMode::Command);
}

}  // namespace corvanite
