/*
 * Reads, writes and describes the tagged value that names one response to compare. Reading accepts
 * an object or an array, and in both the kind is settled first, because it decides which id member
 * is expected or how a length error is worded. Writing produces the object form. The three record
 * specs serve the type description, while the values themselves go through the hand-written
 * functions.
 */
#include "core/processing/diff/diff_source.h"

#include <optional>

#include <fmt/format.h>

#include "core/reader/record_table.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

using reader::Presence;
using reader::Value;
using reader::ValueKind;

const reader::RecordSpec<DiffSourceExecution>& describe_record(reader::tag<DiffSourceExecution>) {
  // Fields and spec are static so that the returned reference stays valid after the call.
  static constexpr std::array kFields{
      CORV_FIELD(DiffSourceExecution, execution_id, Presence::Required),
      CORV_FIELD(DiffSourceExecution, label, Presence::Required),
  };
  static constexpr reader::RecordSpec<DiffSourceExecution> kSpec{"DiffSourceExecution", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffSourceExecution)

const reader::RecordSpec<DiffSourceHistory>& describe_record(reader::tag<DiffSourceHistory>) {
  static constexpr std::array kFields{
      CORV_FIELD(DiffSourceHistory, entry_id, Presence::Required),
      CORV_FIELD(DiffSourceHistory, label, Presence::Required),
  };
  static constexpr reader::RecordSpec<DiffSourceHistory> kSpec{"DiffSourceHistory", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffSourceHistory)

const reader::RecordSpec<DiffSourceProxy>& describe_record(reader::tag<DiffSourceProxy>) {
  static constexpr std::array kFields{
      CORV_FIELD(DiffSourceProxy, exchange_id, Presence::Required),
      CORV_FIELD(DiffSourceProxy, label, Presence::Required),
  };
  static constexpr reader::RecordSpec<DiffSourceProxy> kSpec{"DiffSourceProxy", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiffSourceProxy)

namespace {

// Shared by the errors for an empty array and for a value that is neither object nor array.
constexpr std::string_view kExpected = "internally tagged enum DiffSource";

// The member that holds the id for each kind. The object reader and the writer both use it, which
// keeps written values readable.
std::string_view id_key(DiffSourceKind kind) {
  switch (kind) {
    case DiffSourceKind::Execution: return "execution_id";
    case DiffSourceKind::History: return "entry_id";
    case DiffSourceKind::Proxy: return "exchange_id";
  }
  // Reached only by a value outside the enum.
  return "execution_id";
}

// Capitalized names for error texts only; the names used in the data are the lower-case ones of
// kDiffSourceKindNames.
std::string_view variant_name(DiffSourceKind kind) {
  switch (kind) {
    case DiffSourceKind::Execution: return "Execution";
    case DiffSourceKind::History: return "History";
    case DiffSourceKind::Proxy: return "Proxy";
  }
  return "Execution";
}

constexpr reader::TaggedUnionSpec kDiffSourceUnion{"DiffSource", "kind", kDiffSourceKindNames};

reader::Read<DiffSourceKind> read_tag(const Value& v) {
  if (v.kind != ValueKind::String) return reader::fail(v, reader::msg::invalid_type(v, "variant identifier"));
  // The index is cast straight to the enum, so the name list must keep the enum's order: "history"
  // is found at 1 and becomes History. Reordering just one of them would swap kinds without an
  // error.
  for (std::size_t i = 0; i < kDiffSourceKindNames.size(); ++i) {
    if (v.text == kDiffSourceKindNames[i]) return static_cast<DiffSourceKind>(i);
  }
  return reader::fail(v, reader::msg::unknown_variant(v.text, kDiffSourceKindNames));
}

reader::Read<DiffSource> read_object(const Value& v) {
  DiffSource source;
  source.kind = static_cast<DiffSourceKind>(CORV_TRY(reader::read_union_tag(v, kDiffSourceUnion)));
  // Both members are looked up before either is read, so a missing label is reported ahead of an
  // id of the wrong type.
  const Value* id = CORV_TRY(reader::required_union_member(v, id_key(source.kind)));
  const Value* label = CORV_TRY(reader::required_union_member(v, "label"));
  source.id = CORV_TRY(reader::read_text(*id, reader::ReadMode::Command));
  source.label = CORV_TRY(reader::read_text(*label, reader::ReadMode::Command));
  return source;
}

reader::Read<DiffSource> read_array(const Value& v) {
  // Without this check there would be no first item to read the tag from.
  if (v.items.empty()) return reader::fail(v, reader::msg::invalid_length(0, kExpected));
  DiffSource source;
  source.kind = CORV_TRY(read_tag(v.items[0]));
  const std::string expected = fmt::format("struct variant DiffSource::{} with 2 elements", variant_name(source.kind));
  // The tag is not counted: ["history", "h1", "x"] has three items and two fields. One field fails
  // with the variant's own text, three fail with the text for overlong arrays.
  const std::size_t fields = v.items.size() - 1;
  if (fields < 2) return reader::fail(v, reader::msg::invalid_length(fields, expected));
  if (fields > 2) return reader::fail(v, reader::msg::invalid_length(fields, reader::msg::kFewerInArray));
  // The array form has no member names, so position decides: the id comes first, then the label.
  source.id = CORV_TRY(reader::read_text(v.items[1], reader::ReadMode::Command));
  source.label = CORV_TRY(reader::read_text(v.items[2], reader::ReadMode::Command));
  return source;
}

std::vector<reader::TypeInfo> diff_source_alternatives() {
  return {reader::Codec<DiffSourceExecution>::type(), reader::Codec<DiffSourceHistory>::type(),
          reader::Codec<DiffSourceProxy>::type()};
}

}  // namespace

reader::Read<DiffSource> read_diff_source(const Value& v) {
  if (v.kind == ValueKind::Object) return read_object(v);
  if (v.kind == ValueKind::Array) return read_array(v);
  return reader::fail(v, reader::msg::invalid_type(v, kExpected));
}

void write_diff_source(reader::JsonWriter& w, const DiffSource& source) {
  w.begin_object();
  w.key("kind");
  // The kind indexes the name list directly and so must be a declared enum value.
  w.text(kDiffSourceKindNames[static_cast<std::size_t>(source.kind)]);
  w.key(id_key(source.kind));
  w.text(source.id);
  w.key("label");
  w.text(source.label);
  w.end_object();
}

reader::TypeInfo diff_source_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "DiffSource", nullptr, kDiffSourceKindNames, nullptr};
  type.doc =
      "What to compare: a recent execution (an open tab's response), a history entry, or an exchange of the capture "
      "proxy's log.";
  type.tag = "kind";
  // The function's address is stored, not its result, so the list of alternatives is built when
  // someone calls it.
  type.alternatives = &diff_source_alternatives;
  return type;
}

}  // namespace corvanite
