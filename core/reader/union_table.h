#pragma once
// A tagged union's code, driven by its table (UnionSpec, record_reader.h): the writer
// (`{"<tag>":"<variant>", …the alternative's fields}`), the reader (the tag wherever it
// stands, then the alternative's record from the same object, which passes over the tag
// and the other variants' keys) and the type description. CORV_DEFINE_UNION_CODECS
// compiles them once per union; only the units that hold union tables include this.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/reader/record_table.h"
#include "core/reader/tagged_union.h"

namespace corvanite::reader {

//! The union as one object: the tag first, then the alternative's fields in declared order.
template <class U>
void write_union(JsonWriter& w, const UnionSpec<U>& spec, const U& value) {
  w.begin_object();
  w.key(spec.tag);
  w.text(spec.variants[value.index()]);
  std::visit([&](const auto& x) { write_fields(w, describe_record(tag<std::decay_t<decltype(x)>>{}), x); }, value);
  w.end_object();
}

//! The union's JSON text, written into one buffer that reserves `size_hint` bytes ahead:
//! the caller's guess at the whole text, so that most values take one allocation.
template <class U>
std::string union_json_text(const U& value, std::size_t size_hint) {
  JsonWriter w(DoubleForm::Decimal, size_hint);
  Codec<U>::write(w, value);
  return w.take();
}

//! Keys and punctuation of one item of a batch event (a frame, an entry, a message), in
//! bytes, besides the item's own texts: a few hundred.
inline constexpr std::size_t kBatchItemKeyBytes = 320;

//! The size guess for a batch event's text: `base`, and for each item its keys and its
//! own texts (`text_bytes(item)`).
template <class Items, class TextBytes>
std::size_t batch_size_hint(std::size_t base, const Items& items, TextBytes text_bytes) {
  std::size_t hint = base;
  for (const auto& item : items) hint += kBatchItemKeyBytes + text_bytes(item);
  return hint;
}

template <class U, std::size_t... I>
std::vector<TypeInfo> union_alternative_types(std::index_sequence<I...>) {
  return {Codec<std::variant_alternative_t<I, U>>::type()...};
}

//! One description per alternative, in variant order.
template <class U>
std::vector<TypeInfo> union_alternatives() {
  return union_alternative_types<U>(std::make_index_sequence<std::variant_size_v<U>>{});
}

//! The union's description; `alternatives` replaces the alternatives' own records where a
//! variant is described otherwise.
template <class U>
TypeInfo union_type(const UnionSpec<U>& spec, std::vector<TypeInfo> (*alternatives)() = &union_alternatives<U>) {
  TypeInfo type{TypeKind::Union, spec.name, nullptr, spec.variants, nullptr};
  type.doc = spec.doc;
  type.tag = spec.tag;
  type.alternatives = alternatives;
  return type;
}

template <class U, std::size_t I = 0>
Read<U> read_union_alternative(std::size_t index, const Value& v, ReadMode mode) {
  if constexpr (I + 1 < std::variant_size_v<U>) {
    if (index != I) return read_union_alternative<U, I + 1>(index, v, mode);
  }
  using Alternative = std::variant_alternative_t<I, U>;
  return U(std::in_place_index<I>, CORV_TRY(Codec<Alternative>::read(v, mode)));
}

//! The variant the tag names, read from the whole object (the failures of read_union_tag).
template <class U>
Read<U> read_union(const UnionSpec<U>& spec, const Value& v, ReadMode mode) {
  const std::size_t index = CORV_TRY(read_union_tag(v, TaggedUnionSpec{spec.name, spec.tag, spec.variants}));
  return read_union_alternative<U>(index, v, mode);
}

}  // namespace corvanite::reader

//! Defines, beside a union's table, its writer and type description (the two every union
//! has); CORV_DEFINE_UNION_READER adds the reader of a union that is read back.
#define CORV_DEFINE_UNION_CODECS(Type)                                                                          \
  void write_union_json(::corvanite::reader::tag<Type>, ::corvanite::reader::JsonWriter& w, const Type& value) { \
    ::corvanite::reader::write_union(w, describe_union(::corvanite::reader::tag<Type>{}), value);               \
  }                                                                                                             \
  ::corvanite::reader::TypeInfo union_type_info(::corvanite::reader::tag<Type>) {                               \
    return ::corvanite::reader::union_type(describe_union(::corvanite::reader::tag<Type>{}));                  \
  }
#define CORV_DEFINE_UNION_READER(Type)                                                                          \
  ::corvanite::reader::Read<Type> read_union_value(::corvanite::reader::tag<Type>,                              \
                                                   const ::corvanite::reader::Value& v,                         \
                                                   ::corvanite::reader::ReadMode mode) {                        \
    return ::corvanite::reader::read_union(describe_union(::corvanite::reader::tag<Type>{}), v, mode);         \
  }
