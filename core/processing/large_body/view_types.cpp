#include "core/processing/large_body/view_types.h"

#include <algorithm>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ResponseViewInfo>& describe_record(reader::tag<ResponseViewInfo>) {
  static constexpr std::array kFields{
      field<&ResponseViewInfo::view_id>("view_id", Presence::Required),
      field<&ResponseViewInfo::kind>("kind", Presence::Required),
      field<&ResponseViewInfo::line_count>("line_count", Presence::Required, "Lines of the formatted text (before folding)."),
      field<&ResponseViewInfo::byte_size>("byte_size", Presence::Required, "Size of the formatted text."),
      field<&ResponseViewInfo::source_bytes>("source_bytes", Presence::Required, "Size of the body the view was built from."),
      field<&ResponseViewInfo::fold_count>("fold_count", Presence::Required,
                                           "Multi-line objects / arrays (or XML elements) that can be folded."),
      field<&ResponseViewInfo::build_ms>("build_ms", Presence::Required),
      field<&ResponseViewInfo::notes>("notes", Presence::Required, "Why a body was shown as text, etc."),
  };
  static constexpr reader::RecordSpec<ResponseViewInfo> kSpec{"ResponseViewInfo", kFields,
                                                              "What the UI needs to show a view."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ResponseViewInfo)

const reader::RecordSpec<ViewSearchMatch>& describe_record(reader::tag<ViewSearchMatch>) {
  static constexpr std::array kFields{
      field<&ViewSearchMatch::line>("line", Presence::Required),
      field<&ViewSearchMatch::start>("start", Presence::Required),
      field<&ViewSearchMatch::end>("end", Presence::Required),
  };
  static constexpr reader::RecordSpec<ViewSearchMatch> kSpec{
      "ViewSearchMatch", kFields,
      "One search hit. `start` / `end` are UTF-16 columns within the line (what JS strings use)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ViewSearchMatch)

const reader::RecordSpec<ViewSearchResult>& describe_record(reader::tag<ViewSearchResult>) {
  static constexpr std::array kFields{
      field<&ViewSearchResult::matches>("matches", Presence::Required,
                                        "First [`MAX_SEARCH_MATCHES`] hits, in document order."),
      field<&ViewSearchResult::total>("total", Presence::Required, "All hits."),
      field<&ViewSearchResult::truncated>("truncated", Presence::Required),
      field<&ViewSearchResult::elapsed_ms>("elapsed_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<ViewSearchResult> kSpec{"ViewSearchResult", kFields, ""};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ViewSearchResult)

const reader::RecordSpec<JsonPathViewResult>& describe_record(reader::tag<JsonPathViewResult>) {
  static constexpr std::array kFields{
      field<&JsonPathViewResult::view>("view", Presence::Required),
      field<&JsonPathViewResult::match_count>("match_count", Presence::Required),
      field<&JsonPathViewResult::streamed>("streamed", Presence::Required,
                                           "`true` when the leading part of the path was walked over the raw bytes\n"
                                           "instead of parsing the whole document."),
      field<&JsonPathViewResult::elapsed_ms>("elapsed_ms", Presence::Required),
  };
  static constexpr reader::RecordSpec<JsonPathViewResult> kSpec{
      "JsonPathViewResult", kFields, "A JSONPath filter result, shown as a view of its own."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(JsonPathViewResult)

std::uint32_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t ms = static_cast<std::uint64_t>(ns / 1'000'000'000) * 1000 +
                           static_cast<std::uint64_t>(ns % 1'000'000'000) / 1'000'000;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 4'294'967'295u));
}

}  // namespace corvanite
