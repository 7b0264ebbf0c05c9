#pragma once
// The records of a comparison of two responses: the options it reads, the report it
// fills (and its compact JSON form), and the in-memory side it compares.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/hop_types.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class DiffKind : std::uint8_t { Added, Removed, Modified, Unchanged };
inline constexpr std::array<std::string_view, 4> kDiffKindNames{"added", "removed", "modified", "unchanged"};
constexpr reader::EnumSpec describe_enum(reader::tag<DiffKind>) { return {"DiffKind", kDiffKindNames}; }

enum class BodyDiffMode : std::uint8_t { Json, Xml, Text, Binary };
inline constexpr std::array<std::string_view, 4> kBodyDiffModeNames{"json", "xml", "text", "binary"};
constexpr reader::EnumSpec describe_enum(reader::tag<BodyDiffMode>) { return {"BodyDiffMode", kBodyDiffModeNames}; }

//! What a comparison ignores, and whether object keys are sorted first. Entries are kept
//! as given; the comparison trims and parses them.
struct DiffOptions {
  bool sort_keys = false;
  std::vector<std::string> ignore_paths;
  std::vector<std::string> ignore_headers;

  bool operator==(const DiffOptions&) const = default;
};

struct DiffCounts {
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  std::uint32_t modified = 0;
  std::uint32_t unchanged = 0;
  std::uint32_t ignored = 0;  //!< left out by an ignore rule

  bool operator==(const DiffCounts&) const = default;
};

struct DiffSideSummary {
  std::string label;
  std::string source_kind;  //!< "execution", "history" or "proxy"
  std::string source_id;
  std::string method;
  std::string url;
  std::uint16_t status_code = 0;
  std::string status_text;
  std::string http_version;  //!< empty for history entries
  std::string content_type;
  std::uint64_t body_size_bytes = 0;
  std::uint64_t total_us = 0;
  std::optional<TimingWaterfall> timing;  //!< executions only
  std::string started_at;
  std::optional<std::string> environment_name;  //!< set by the environment diff only
};

struct HeaderDiffRow {
  std::string name;
  std::optional<std::string> left;
  std::optional<std::string> right;
  DiffKind kind = DiffKind::Unchanged;
  bool ignored = false;
};

struct TimingDiffRow {
  std::string phase;
  std::optional<std::uint64_t> left_us;
  std::optional<std::uint64_t> right_us;
};

struct StructuralChange {
  std::string path;
  DiffKind kind = DiffKind::Modified;
  std::optional<std::string> left;
  std::optional<std::string> right;
};

//! Changes a structural walk lists; its counters go on past them.
inline constexpr std::size_t kMaxListedChanges = 2000;

struct BodyDiff {
  BodyDiffMode mode = BodyDiffMode::Text;
  bool identical = true;
  DiffCounts lines;
  std::optional<DiffCounts> fields;
  std::vector<StructuralChange> changes;
  std::uint32_t changes_total = 0;
  std::vector<std::string> ignore_path_errors;
  std::vector<std::string> unmatched_ignore_paths;
  bool view_truncated = false;
  std::uint64_t left_text_bytes = 0;
  std::uint64_t right_text_bytes = 0;
  std::vector<std::uint32_t> ranges;      //!< [fromA, toA, fromB, toB]*, UTF-16 code units
  std::vector<std::uint32_t> left_lines;  //!< [start, end (exclusive), kind]*
  std::vector<std::uint32_t> right_lines;
  bool precise = true;
  std::vector<std::string> notes;
};

struct ResponseDiffReport {
  std::string diff_id;
  std::uint32_t revision = 0;
  DiffSideSummary left;
  DiffSideSummary right;
  DiffOptions options;
  bool identical = false;
  bool status_changed = false;
  std::vector<HeaderDiffRow> headers;
  DiffCounts header_counts;
  std::vector<TimingDiffRow> timing;
  BodyDiff body;
  std::vector<std::string> suggested_ignore_paths;
  std::vector<std::string> suggested_ignore_headers;
  std::uint64_t elapsed_us = 0;
};

//! One loaded response of a comparison; never changed once loaded.
struct DiffSide {
  DiffSideSummary summary;
  std::vector<KeyValueRow> headers;  //!< in the order the response carried them
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
};

CORV_DECLARE_RECORD(DiffOptions);
CORV_DECLARE_RECORD(DiffCounts);
CORV_DECLARE_RECORD(DiffSideSummary);
CORV_DECLARE_RECORD(HeaderDiffRow);
CORV_DECLARE_RECORD(TimingDiffRow);
CORV_DECLARE_RECORD(StructuralChange);
CORV_DECLARE_RECORD(BodyDiff);
CORV_DECLARE_RECORD(ResponseDiffReport);

//! The report as compact JSON, every key written, in the order of its field tables.
std::string serialize_response_diff_report(const ResponseDiffReport& report);

//! The `options` argument of the comparing commands (command-form reading).
Result<DiffOptions> deserialize_diff_options(const reader::Value& v);

}  // namespace corvanite
