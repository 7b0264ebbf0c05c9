#pragma once
// `DiffSource`: which response one side of a comparison is, as the commands take it: an
// object tagged by `kind` ("execution" with `execution_id`, "history" with `entry_id`,
// "proxy" with `exchange_id` for an exchange of the capture log, each with `label`), or an
// array of the tag and the variant's two members.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite {

enum class DiffSourceKind : std::uint8_t { Execution, History, Proxy };
inline constexpr std::array<std::string_view, 3> kDiffSourceKindNames{"execution", "history", "proxy"};

struct DiffSource {
  DiffSourceKind kind = DiffSourceKind::Execution;
  std::string id;     //!< the execution id, the history entry id or the captured exchange id
  std::string label;  //!< may be blank: the side loader then picks one

  bool operator==(const DiffSource&) const = default;
};

//! The variants' field rows, for the type description.
struct DiffSourceExecution {
  std::string execution_id;
  std::string label;
};
struct DiffSourceHistory {
  std::string entry_id;
  std::string label;
};
struct DiffSourceProxy {
  std::string exchange_id;
  std::string label;
};
CORV_DECLARE_RECORD(DiffSourceExecution);
CORV_DECLARE_RECORD(DiffSourceHistory);
CORV_DECLARE_RECORD(DiffSourceProxy);

//! The command form; failures carry the framework's texts ("internally tagged enum
//! DiffSource", "missing field `kind`", unknown variant, duplicate and missing fields).
reader::Read<DiffSource> read_diff_source(const reader::Value& v);
void write_diff_source(reader::JsonWriter& w, const DiffSource& source);
reader::TypeInfo diff_source_type();

}  // namespace corvanite

namespace corvanite::reader {

template <>
struct Codec<DiffSource> {
  static Read<DiffSource> read(const Value& v, ReadMode) { return read_diff_source(v); }
  static void write(JsonWriter& w, const DiffSource& source) { write_diff_source(w, source); }
  static TypeInfo type() { return diff_source_type(); }
};

template <>
struct has_codec<DiffSource> : std::true_type {};

}  // namespace corvanite::reader
