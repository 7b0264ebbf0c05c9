#pragma once
// The light half of the record framework: what a header needs to declare that a record
// (CORV_DECLARE_RECORD, at the end) or an enumeration is described, without the readers
// and writers (core/reader/record_reader.h).

#include <expected>
#include <span>
#include <string_view>

namespace corvanite::reader {

template <class T>
struct tag {};

struct EnumSpec {
  std::string_view name;
  std::span<const std::string_view> names;  //!< variant i is the enumerator of value i
  std::string_view doc = {};                //!< for the generated bindings
  std::span<const std::string_view> variant_docs = {};  //!< per variant, in `names` order; may be empty
};

template <class R>
struct RecordSpec;
template <class U>
struct UnionSpec;

// Named by a described record's or union's reader, writer and type description (record_reader.h).
struct Value;
enum class ReadMode;
struct ReadFailure;
class JsonWriter;
struct TypeInfo;

template <class T>
using Read = std::expected<T, ReadFailure>;

}  // namespace corvanite::reader

//! Declares that a record is described: its field table, and the reader (every read mode),
//! writer and type description that its own unit defines from that table with
//! CORV_DEFINE_RECORD_CODECS. Written beside the record, in its namespace.
#define CORV_DECLARE_RECORD(Type)                                                             \
  const ::corvanite::reader::RecordSpec<Type>& describe_record(::corvanite::reader::tag<Type>); \
  ::corvanite::reader::Read<Type> read_record_value(::corvanite::reader::tag<Type>,            \
                                                    const ::corvanite::reader::Value&,          \
                                                    ::corvanite::reader::ReadMode);             \
  void write_record_json(::corvanite::reader::tag<Type>, ::corvanite::reader::JsonWriter&, const Type&); \
  ::corvanite::reader::TypeInfo record_type_info(::corvanite::reader::tag<Type>)


//! Declares that a tagged union (a std::variant of described records) is described: its
//! table (describe_union), and the reader, writer and type description its own unit
//! defines from it with CORV_DEFINE_UNION_CODECS (core/reader/union_table.h). A union that
//! is written and described only leaves its reader undefined.
#define CORV_DECLARE_UNION(Type)                                                              \
  const ::corvanite::reader::UnionSpec<Type>& describe_union(::corvanite::reader::tag<Type>); \
  ::corvanite::reader::Read<Type> read_union_value(::corvanite::reader::tag<Type>,            \
                                                   const ::corvanite::reader::Value&,          \
                                                   ::corvanite::reader::ReadMode);             \
  void write_union_json(::corvanite::reader::tag<Type>, ::corvanite::reader::JsonWriter&, const Type&); \
  ::corvanite::reader::TypeInfo union_type_info(::corvanite::reader::tag<Type>)
