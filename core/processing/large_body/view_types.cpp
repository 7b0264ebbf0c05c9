/*
 * Describes the view records as static field tables for the record reader and provides the time
 * measurement they report. Each `describe_record` overload is chosen by its tag type and returns a
 * reference to a table with static storage, so the reference stays valid for the whole run. The
 * codec macro after each overload goes with the record's declaration in the header. A member added
 * to one of the structs also needs an entry in its table here.
 */
#include "core/processing/large_body/view_types.h"

#include <algorithm>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ResponseViewInfo>& describe_record(reader::tag<ResponseViewInfo>) {
  // The array's size is deduced from its entries, so a new field needs just one more line. Every
  // field is marked Required, including those that may be empty or zero, such as `notes`.
  static constexpr std::array kFields{
      CORV_FIELD(ResponseViewInfo, view_id, Presence::Required),
      CORV_FIELD(ResponseViewInfo, kind, Presence::Required),
      CORV_FIELD(ResponseViewInfo, line_count, Presence::Required, "Lines of the formatted text (before folding)."),
      CORV_FIELD(ResponseViewInfo, byte_size, Presence::Required, "Size of the formatted text."),
      CORV_FIELD(ResponseViewInfo, source_bytes, Presence::Required, "Size of the body the view was built from."),
      CORV_FIELD(ResponseViewInfo, fold_count, Presence::Required,
                 "Multi-line objects / arrays (or XML elements) that can be folded."),
      CORV_FIELD(ResponseViewInfo, build_ms, Presence::Required),
      CORV_FIELD(ResponseViewInfo, notes, Presence::Required, "Why a body was shown as text, etc."),
  };
  static constexpr reader::RecordSpec<ResponseViewInfo> kSpec{"ResponseViewInfo", kFields,
                                                              "What the UI needs to show a view."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ResponseViewInfo)

const reader::RecordSpec<ViewSearchMatch>& describe_record(reader::tag<ViewSearchMatch>) {
  // The columns are zero-based and `end` is exclusive: a hit of two units after two others has
  // start 2 and end 4. Both can be equal when a hit begins at a line break.
  static constexpr std::array kFields{
      CORV_FIELD(ViewSearchMatch, line, Presence::Required),
      CORV_FIELD(ViewSearchMatch, start, Presence::Required),
      CORV_FIELD(ViewSearchMatch, end, Presence::Required),
  };
  static constexpr reader::RecordSpec<ViewSearchMatch> kSpec{
      "ViewSearchMatch", kFields,
      "One search hit. `start` / `end` are UTF-16 columns within the line (what JS strings use)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ViewSearchMatch)

const reader::RecordSpec<ViewSearchResult>& describe_record(reader::tag<ViewSearchResult>) {
  // `truncated` tells that `total` exceeds the listed matches: 12,000 hits give 10,000 matches and
  // true, while exactly 10,000 give false.
  static constexpr std::array kFields{
      CORV_FIELD(ViewSearchResult, matches, Presence::Required,
                 "First [`MAX_SEARCH_MATCHES`] hits, in document order."),
      CORV_FIELD(ViewSearchResult, total, Presence::Required, "All hits."),
      CORV_FIELD(ViewSearchResult, truncated, Presence::Required),
      CORV_FIELD(ViewSearchResult, elapsed_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<ViewSearchResult> kSpec{"ViewSearchResult", kFields, ""};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ViewSearchResult)

const reader::RecordSpec<JsonPathViewResult>& describe_record(reader::tag<JsonPathViewResult>) {
  // `view` is itself a record, described by the first table in this file, and carries its own
  // `build_ms` apart from the `elapsed_ms` here.
  static constexpr std::array kFields{
      CORV_FIELD(JsonPathViewResult, view, Presence::Required),
      CORV_FIELD(JsonPathViewResult, match_count, Presence::Required),
      CORV_FIELD(JsonPathViewResult, streamed, Presence::Required,
                 "`true` when the leading part of the path was walked over the raw bytes\n"
                 "instead of parsing the whole document."),
      CORV_FIELD(JsonPathViewResult, elapsed_ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<JsonPathViewResult> kSpec{
      "JsonPathViewResult", kFields, "A JSONPath filter result, shown as a view of its own."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(JsonPathViewResult)

std::uint32_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  // The steady clock never goes backwards, so the difference isn't negative for a `start` taken
  // earlier in the same run.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  // Both divisions round down: 2,345,678,901 ns give 2 × 1000 + 345 = 2345 ms, and anything under
  // 1,000,000 ns gives 0.
  const std::uint64_t ms = static_cast<std::uint64_t>(ns / 1'000'000'000) * 1000 +
                           static_cast<std::uint64_t>(ns % 1'000'000'000) / 1'000'000;
  // The cap comes before the narrowing cast, which would otherwise wrap to a small number after
  // about 49.7 days.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 4'294'967'295u));
}

}  // namespace corvanite
