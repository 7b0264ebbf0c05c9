#pragma once
// The records that describe views of large response bodies to the interface: a view's
// summary, search hits and a JSONPath filter's result.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/record_reader.h"

namespace corvanite {

enum class ViewKind : std::uint8_t { Json, Xml, Text };

inline constexpr std::array<std::string_view, 3> kViewKindNames{"json", "xml", "text"};

constexpr reader::EnumSpec describe_enum(reader::tag<ViewKind>) {
  return {"ViewKind", kViewKindNames, "How a view was built."};
}

//! What the UI needs to show a view.
struct ResponseViewInfo {
  std::string view_id;
  ViewKind kind = ViewKind::Text;
  std::uint32_t line_count = 0;    //!< lines of the formatted text, before folding
  std::uint64_t byte_size = 0;     //!< bytes of the formatted text (the view file)
  std::uint64_t source_bytes = 0;  //!< bytes of the body as received
  std::uint32_t fold_count = 0;
  std::uint32_t build_ms = 0;
  std::vector<std::string> notes;  //!< why a body was shown as text
};

//! One search hit; `start` and `end` are UTF-16 columns within the line.
struct ViewSearchMatch {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

//! Hits a search result lists; `total` keeps counting past them.
inline constexpr std::size_t kMaxSearchMatches = 10'000;

struct ViewSearchResult {
  std::vector<ViewSearchMatch> matches;
  std::uint32_t total = 0;
  bool truncated = false;
  std::uint32_t elapsed_ms = 0;
};

struct JsonPathViewResult {
  ResponseViewInfo view;
  std::uint32_t match_count = 0;
  bool streamed = false;
  std::uint32_t elapsed_ms = 0;
};

CORV_DECLARE_RECORD(ResponseViewInfo);
CORV_DECLARE_RECORD(ViewSearchMatch);
CORV_DECLARE_RECORD(ViewSearchResult);
CORV_DECLARE_RECORD(JsonPathViewResult);

//! Whole milliseconds since `start` (seconds × 1000 + nanoseconds ÷ 1,000,000), capped at
//! the largest unsigned 32-bit value.
std::uint32_t elapsed_ms_since(std::chrono::steady_clock::time_point start);

}  // namespace corvanite
