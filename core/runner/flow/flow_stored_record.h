#pragma once
// How the records of flows read stored text: by the record framework's rules, except that
// an array with more elements than the record has fields fails as the text's own
// "trailing characters" where the first surplus element begins, as a reader that streams
// the text stops there. Only the units that hold flow field tables include this.

#include <utility>

#include "core/reader/record_table.h"

namespace corvanite {

template <class R>
reader::Read<R> read_flow_stored_record(const reader::Value& v, reader::ReadMode mode) {
  const auto& spec = describe_record(reader::tag<R>{});
  auto record = reader::read_record(spec, v, mode);
  const bool surplus = mode == reader::ReadMode::Stored && v.is_array() && v.items.size() > spec.fields.size();
  // With every field present, the only failure that the array itself carries is the
  // surplus; the fields' own failures carry their values' positions.
  if (!record && surplus && record.error().pos.line == v.pos.line && record.error().pos.column == v.pos.column) {
    return std::unexpected(reader::ReadFailure{"trailing characters", v.items[spec.fields.size()].pos});
  }
  return record;
}

}  // namespace corvanite

//! The reader (read_flow_stored_record), writer and type description of a flow record.
#define CORV_FLOW_STORED_RECORD_CODECS(Type)                                                                   \
  reader::Read<Type> read_record_value(reader::tag<Type>, const reader::Value& v, reader::ReadMode mode) {      \
    return read_flow_stored_record<Type>(v, mode);                                                              \
  }                                                                                                             \
  void write_record_json(reader::tag<Type>, reader::JsonWriter& w, const Type& record) {                        \
    reader::write_record(w, describe_record(reader::tag<Type>{}), record);                                      \
  }                                                                                                             \
  reader::TypeInfo record_type_info(reader::tag<Type>) { return reader::record_type(describe_record(reader::tag<Type>{})); }
