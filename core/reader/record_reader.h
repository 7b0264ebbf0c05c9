#pragma once
// The generic record reader. A record is described once, by a table of its fields (name,
// presence, type); that table drives its reader (every read mode), its JSON writer and its
// type description. Enumerations are described by their names in declared order.
//
// This header is what users of records see: the read modes and failures, the type
// descriptions, the codecs of texts, numbers, lists, optionals, pairs and enumerations,
// and the public face (read_as, to_json, to_json_text, type_info). A described record is
// read, written and described through three functions that its own .cpp defines once:
// CORV_DECLARE_RECORD (type_tags.h) declares them in its header, CORV_DEFINE_RECORD_CODECS
// defines them beside its table. The table code itself, field<&R::m> rows and the generic
// record loops, is in core/reader/record_table.h, which only the units that hold tables
// include.
//
// Reading rules shared by every record:
// - a record is an object (keys in any order; unknown keys skipped unread; a repeated known
//   key is "duplicate field") or an array of its fields in declared order;
// - absent fields keep the default of the record's default constructor, required ones fail;
// - null is a value only for optional fields;
// - an enumeration is its name, or a one-key object naming it whose value is null (or, in
//   the stored form only, an empty object).
// The first failure ends the read; the message never says where it arose, the failure
// keeps the position of the value at fault for front ends that add one.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/reader/json_writer.h"
#include "core/reader/messages.h"
#include "core/reader/type_tags.h"
#include "core/reader/value.h"

namespace corvanite::reader {

//! The input kinds of a record. Stored and Command differ in exactly three ways: a
//! repeated key (only a stored document can hold one), `{}` as the value of a one-key
//! enumeration object (stored only), and the message for surplus array values ("N
//! elements in sequence" vs "fewer elements in array").
//!
//! Yaml and Toml read collection files (core/reader/document_reader.h is their entry):
//! - Yaml: a text takes any scalar as written; a boolean is a plain true/True/TRUE or
//!   false/False/FALSE; an unsigned integer is a plain decimal, 0x, 0o or 0b number with an
//!   optional `+` (`007` is no number); an empty plain value is a record with no keys or an
//!   empty list; an optional value is absent when empty or a plain ~/null/Null/NULL; an
//!   enumeration may be a local tag `!name` on an empty node; a record has no positional
//!   form; a repeated known key fails; aliases are followed and counted, and nesting is
//!   bounded (the read state below). Failures carry the path of the node at fault.
//! - Toml: a text is only a string; a date-time is a record with no keys; a record may be
//!   an array of its fields, surplus elements ignored; an enumeration may be a one-key table
//!   whose value is empty; an integer below zero or above the width is an invalid value.
enum class ReadMode { Stored, Command, Yaml, Toml };

//! Which parts of a failure its text shows: the limits of a YAML read name no path, and
//! some name no position either.
enum class FailurePlace : std::uint8_t { PathAndPosition, PositionOnly, MessageOnly };

struct ReadFailure {
  std::string message;
  SourcePos pos;  //!< where the value at fault starts, when the source has positions
  //! YAML: the path of the node at fault from the document root ("websocket.templates[0]",
  //! empty for the root), built as the failure travels up through the readers.
  std::string path{};
  FailurePlace place = FailurePlace::PathAndPosition;
};

// Read<T>, the result of a read (a value or its ReadFailure), is in type_tags.h.

inline std::unexpected<ReadFailure> fail(const Value& at, std::string message) {
  return std::unexpected(ReadFailure{std::move(message), at.pos});
}

// ---- type descriptions (for generated bindings and schemas) ----

//! Channel: a command argument through which the engine pushes events of `element`
//! (described here so that one description covers arguments, results and records).
//! Union: a value that is one of several inline records, told apart by a tag key that
//! comes first and holds the variant's name (described only; never read).
//! Tuple: a fixed-length array whose elements have the types of `alternatives`, in order.
enum class TypeKind { Text, Bool, Integer, Float, List, Optional, Record, Enum, Union, Channel, Tuple };
//! How a field stands in an object. Defaulted: absent reads as the default; writers always
//! write it, so the bindings and the schema show it present. Required: absent fails.
//! MayBeAbsent: as Defaulted, but the bindings mark it optional and the schema accepts
//! it absent (writers leave it out at its default when its row says so, as the rows of
//! field_absent_at_default do). OmittedAtDefault: writers leave it out while it equals its type's default
//! value; the schema accepts it absent, while the bindings show it present, because the
//! interface fills absent ones with their defaults as they arrive.
enum class Presence { Defaulted, Required, MayBeAbsent, OmittedAtDefault };

struct FieldInfo;

struct TypeInfo {
  TypeKind kind;
  std::string_view name;                          //!< "u16", the record's or enum's name
  TypeInfo (*element)() = nullptr;                //!< List and Optional
  std::span<const std::string_view> variants;     //!< Enum, in declared order
  std::vector<FieldInfo> (*fields)() = nullptr;   //!< Record, in declared order
  std::string_view doc = {};                      //!< Record, Enum and Union: the type's documentation
  std::string_view tag = {};                      //!< Union: the key that names the variant
  //! Union: one record per variant, in `variants` order; Tuple: the element types in order.
  std::vector<TypeInfo> (*alternatives)() = nullptr;
};

struct FieldInfo {
  std::string_view name;
  Presence presence;
  TypeInfo (*type)();
  std::string_view doc = {};
};

// ---- descriptions a record or enumeration provides (tag and EnumSpec: type_tags.h) ----

template <class R>
struct FieldSpec {
  std::string_view name;
  Presence presence;
  Read<void> (*read)(const Value&, ReadMode, R&);
  //! Writes the field's value (its key is written by the caller).
  void (*write_text)(JsonWriter&, const R&);
  TypeInfo (*type)();
  std::string_view doc = {};  //!< for the generated bindings
  //! OmittedAtDefault only: true while the field holds its type's default value.
  bool (*is_default)(const R&) = nullptr;
  //! Sets the field to its value in a new record, keeping the room its strings and lists
  //! have (empty_record).
  void (*empty)(R&) = nullptr;
  //! True when `empty` is set: asked while compiling, where builds that keep null checks
  //! (the sanitizers') cannot compare a function's address with null.
  bool emptiable = false;
};

template <class R>
struct RecordSpec {
  std::string_view name;
  std::span<const FieldSpec<R>> fields;
  std::string_view doc = {};  //!< for the generated bindings
};

//! True when empty_record takes the table: every field has its `empty`. A table that
//! must be emptiable states it beside itself, in a static_assert.
template <class R>
constexpr bool can_empty_record(std::span<const FieldSpec<R>> fields) {
  for (const auto& f : fields) {
    if (!f.emptiable) return false;
  }
  return true;
}

//! Makes every field of the table equal its value in a new record while the strings and
//! lists keep their room, so that filling the record again takes few allocations. Driven
//! by the table, it empties a field added later too; a member outside the table is left.
//! A table with a field that cannot be emptied (a record without a default, a member that
//! cannot be copied) is refused whole: false, and the record is left as it was.
template <class R>
[[nodiscard]] bool empty_record(const RecordSpec<R>& spec, R& record) {
  if (!can_empty_record<R>(spec.fields)) return false;
  for (const auto& f : spec.fields) f.empty(record);
  return true;
}

//! A tagged union's table: one object whose `tag` member names the variant (`variants[i]`
//! names the variant's alternative i) and whose other members are that alternative's
//! fields.
template <class U>
struct UnionSpec {
  std::string_view name;
  std::string_view tag;
  std::span<const std::string_view> variants;
  std::string_view doc = {};  //!< for the generated bindings
};

// A record type R provides, in its own namespace (CORV_DECLARE_RECORD declares them all,
// CORV_DEFINE_RECORD_CODECS in core/reader/record_table.h defines the last three):
//   const reader::RecordSpec<R>& describe_record(reader::tag<R>);
//   reader::Read<R> read_record_value(reader::tag<R>, const reader::Value&, reader::ReadMode);
//   void write_record_json(reader::tag<R>, reader::JsonWriter&, const R&);
//   reader::TypeInfo record_type_info(reader::tag<R>);
// an enumeration E (values 0..n-1 in declared order) provides:
//   constexpr reader::EnumSpec describe_enum(reader::tag<E>);
template <class T>
concept DescribedRecord = requires { { describe_record(tag<T>{}) }; };
template <class T>
concept DescribedUnion = requires { { describe_union(tag<T>{}) }; };
template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires { { describe_enum(tag<T>{}) }; };

// ---- non-template building blocks ----

Read<std::string> read_text(const Value& v);
Read<bool> read_bool(const Value& v);
Read<double> read_float(const Value& v);
Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name);
Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name);
//! The enumeration rule; the result is the variant's position.
Read<std::size_t> read_variant(const EnumSpec& spec, const Value& v, ReadMode mode);
//! A name to its variant's position, or the unknown-variant failure.
Result<std::size_t> variant_position(const EnumSpec& spec, std::string_view name);

// ---- the collection-file modes (Yaml and Toml) ----

//! What the readers of one YAML document share: the depth budget and the alias counter.
//! The entry point installs it for the duration of one read on the caller's thread
//! (YamlReadScope); without one, a read gets a budget of 128 and no alias limit.
struct YamlReadState {
  std::size_t depth_left = 128;      //!< mappings and sequences still allowed to nest
  std::uint64_t aliases_followed = 0;
  std::uint64_t alias_limit = 0;     //!< 100 per event of the document
  const ReadFailure* load_error = nullptr;  //!< where the loading stopped, if it did
  const Value* root = nullptr;              //!< the document's top node
};

class YamlReadScope {
 public:
  explicit YamlReadScope(YamlReadState& state);
  ~YamlReadScope();
  YamlReadScope(const YamlReadScope&) = delete;
  YamlReadScope& operator=(const YamlReadScope&) = delete;

 private:
  YamlReadState* previous_;
};

//! The node an alias stands for (the node itself when it is no alias), counting each
//! alias followed; "repetition limit exceeded" past the document's limit.
Read<const Value*> yaml_follow(const Value& v);
//! Takes one unit of the depth budget for a mapping or sequence read as a record or list;
//! "recursion limit exceeded" at the node when none is left. YamlNesting gives it back.
Read<void> yaml_enter(const Value& v);
struct YamlNesting {
  ~YamlNesting();
};
//! True for the top node of the document being read.
bool yaml_is_document_root(const Value& v);
//! The stored loading error when the loading stopped inside `v` (its end never came).
Read<void> yaml_complete(const Value& v);
//! A mapping entry's key as text; an alias key is followed. A sequence or mapping key
//! fails as "field identifier" at the key.
struct YamlKey {
  std::string_view text;
  bool through_alias = false;
};
Read<YamlKey> yaml_key(const Member& member);
//! Where a record is expected: true for a mapping, false for an empty plain value (no
//! keys); fails for a sequence and every other scalar.
Read<bool> yaml_record_shape(const Value& v, std::string_view record_name);
//! Where a list is expected: true for a sequence, false for an empty plain value.
Read<bool> yaml_list_shape(const Value& v);
//! Whether an optional value is absent: empty or a plain ~/null/Null/NULL.
Read<bool> yaml_is_absent(const Value& v);
//! The path of the failure grows by a key ("auth") or an element index ("[0]").
void prefix_path_key(ReadFailure& failure, std::string_view key);
void prefix_path_index(ReadFailure& failure, std::size_t index);

Read<std::string> read_text(const Value& v, ReadMode mode);
Read<bool> read_bool(const Value& v, ReadMode mode);
Read<double> read_float(const Value& v, ReadMode mode);
Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name, ReadMode mode);
Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name,
                               ReadMode mode);

template <class T>
constexpr std::string_view integer_type_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// ---- codecs: how one type is read, written and described ----

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static Read<std::string> read(const Value& v, ReadMode mode) { return read_text(v, mode); }
  static void write(JsonWriter& w, const std::string& s) { w.text(s); }
  static TypeInfo type() { return {TypeKind::Text, "string", nullptr, {}, nullptr}; }
};

template <>
struct Codec<bool> {
  static Read<bool> read(const Value& v, ReadMode mode) { return read_bool(v, mode); }
  static void write(JsonWriter& w, bool b) { w.boolean(b); }
  static TypeInfo type() { return {TypeKind::Bool, "bool", nullptr, {}, nullptr}; }
};

template <>
struct Codec<double> {
  static Read<double> read(const Value& v, ReadMode mode) { return read_float(v, mode); }
  static void write(JsonWriter& w, double x) { w.number(x); }
  static TypeInfo type() { return {TypeKind::Float, "f64", nullptr, {}, nullptr}; }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static Read<T> read(const Value& v, ReadMode mode) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(CORV_TRY(read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                                 integer_type_name<T>(), mode)));
    } else {
      return static_cast<T>(CORV_TRY(read_unsigned(v, std::numeric_limits<T>::max(), integer_type_name<T>(), mode)));
    }
  }
  static void write(JsonWriter& w, T n) {
    if constexpr (std::is_signed_v<T>) w.signed_number(n);
    else w.unsigned_number(n);
  }
  static TypeInfo type() { return {TypeKind::Integer, integer_type_name<T>(), nullptr, {}, nullptr}; }
};

template <class T>
struct Codec<std::vector<T>> {
  static Read<std::vector<T>> read(const Value& v, ReadMode mode) {
    if (mode == ReadMode::Yaml) return read_yaml(v);
    if (v.kind != ValueKind::Array) return fail(v, msg::invalid_type(v, msg::kSequence));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) out.push_back(CORV_TRY(Codec<T>::read(item, mode)));
    return out;
  }
  static Read<std::vector<T>> read_yaml(const Value& at) {
    const Value& v = *CORV_TRY(yaml_follow(at));
    std::vector<T> out;
    if (!CORV_TRY(yaml_list_shape(v))) return out;
    CORV_TRY(yaml_enter(v));
    YamlNesting nesting;
    out.reserve(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      auto x = Codec<T>::read(v.items[i], ReadMode::Yaml);
      if (!x) {
        prefix_path_index(x.error(), i);
        return std::unexpected(std::move(x).error());
      }
      out.push_back(std::move(*x));
    }
    CORV_TRY(yaml_complete(v));
    return out;
  }
  static void write(JsonWriter& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& x : list) Codec<T>::write(w, x);
    w.end_array();
  }
  static TypeInfo type() { return {TypeKind::List, "", &Codec<T>::type, {}, nullptr}; }
};

template <class T>
struct Codec<std::optional<T>> {
  static Read<std::optional<T>> read(const Value& v, ReadMode mode) {
    if (mode == ReadMode::Yaml) {
      const Value& node = *CORV_TRY(yaml_follow(v));
      if (CORV_TRY(yaml_is_absent(node))) return std::optional<T>{};
      auto x = Codec<T>::read(node, mode);
      if (!x) return std::unexpected(std::move(x).error());
      return std::optional<T>(std::move(*x));
    }
    if (v.kind == ValueKind::Null) return std::optional<T>{};
    return std::optional<T>(CORV_TRY(Codec<T>::read(v, mode)));
  }
  static void write(JsonWriter& w, const std::optional<T>& x) {
    if (x) Codec<T>::write(w, *x);
    else w.null();
  }
  static TypeInfo type() { return {TypeKind::Optional, "", &Codec<T>::type, {}, nullptr}; }
};

//! A pair is a JSON array of exactly its two values.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Read<std::pair<A, B>> read(const Value& v, ReadMode mode) {
    if (v.kind != ValueKind::Array) return fail(v, msg::invalid_type(v, msg::kSequence));
    if (v.items.size() != 2) return fail(v, msg::invalid_length(v.items.size(), "a tuple of size 2"));
    A first = CORV_TRY(Codec<A>::read(v.items[0], mode));
    B second = CORV_TRY(Codec<B>::read(v.items[1], mode));
    return std::pair<A, B>(std::move(first), std::move(second));
  }
  static void write(JsonWriter& w, const std::pair<A, B>& p) {
    w.begin_array();
    Codec<A>::write(w, p.first);
    Codec<B>::write(w, p.second);
    w.end_array();
  }
  static std::vector<TypeInfo> elements() { return {Codec<A>::type(), Codec<B>::type()}; }
  static TypeInfo type() { return {TypeKind::Tuple, "", nullptr, {}, nullptr, {}, {}, &elements}; }
};

template <DescribedEnum E>
struct Codec<E> {
  static Read<E> read(const Value& v, ReadMode mode) {
    return static_cast<E>(CORV_TRY(read_variant(describe_enum(tag<E>{}), v, mode)));
  }
  static void write(JsonWriter& w, E e) { w.text(describe_enum(tag<E>{}).names[static_cast<std::size_t>(e)]); }
  static TypeInfo type() {
    constexpr EnumSpec spec = describe_enum(tag<E>{});
    return {TypeKind::Enum, spec.name, nullptr, spec.names, nullptr, spec.doc};
  }
};

//! Position of a field by its key (exact, case-sensitive), or fields.size() to skip it.
template <class R>
std::size_t field_position(const RecordSpec<R>& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].name == key) return i;
  }
  return spec.fields.size();
}

//! A described record goes through the three functions its own unit defines, so that no
//! other unit compiles its table's code.
template <DescribedRecord R>
struct Codec<R> {
  static Read<R> read(const Value& v, ReadMode mode) { return read_record_value(tag<R>{}, v, mode); }
  static void write(JsonWriter& w, const R& record) { write_record_json(tag<R>{}, w, record); }
  static std::vector<FieldInfo> fields() { return record_type_info(tag<R>{}).fields(); }
  static TypeInfo type() { return record_type_info(tag<R>{}); }
};

//! A described union, like a record, goes through the functions its own unit defines
//! (CORV_DECLARE_UNION, type_tags.h).
template <DescribedUnion U>
struct Codec<U> {
  static Read<U> read(const Value& v, ReadMode mode) { return read_union_value(tag<U>{}, v, mode); }
  static void write(JsonWriter& w, const U& value) { write_union_json(tag<U>{}, w, value); }
  static TypeInfo type() { return union_type_info(tag<U>{}); }
};

// ---- the public face ----

//! Reads T from a value tree; the error is SerializationError with the bare message.
template <class T>
Result<T> read_as(const Value& v, ReadMode mode) {
  auto x = Codec<T>::read(v, mode);
  if (!x) return make_error(CoreErrorKind::SerializationError, std::move(x.error().message));
  return std::move(*x);
}

//! "<message> at line L column C" when the failure has a position.
CoreError read_failure_error(const ReadFailure& failure);

//! Parses JSON text (repeated keys kept for Stored, merged for Command) and reads T; every
//! error names its line and column.
Result<Value> parse_for_mode(std::string_view text, ReadMode mode);

template <class T>
Result<T> read_json_text(std::string_view text, ReadMode mode) {
  Value v = CORV_TRY(parse_for_mode(text, mode));
  auto x = Codec<T>::read(v, mode);
  if (!x) return std::unexpected(read_failure_error(x.error()));
  return std::move(*x);
}

//! The JSON document of a value (to embed in a larger document), built through the same
//! writer calls as its text, so that `to_json(x).dump()` is `to_json_text(x)`.
template <class T>
nlohmann::ordered_json to_json(const T& value) {
  return build_json_document(
      [](JsonWriter& w, const void* x) { Codec<T>::write(w, *static_cast<const T*>(x)); }, &value);
}

//! The compact JSON text of a value, written straight from its field tables. With
//! `DoubleForm::Decimal` it is the document's `dump()`, byte for byte.
template <class T>
std::string to_json_text(const T& value, DoubleForm doubles = DoubleForm::Decimal) {
  JsonWriter w(doubles);
  Codec<T>::write(w, value);
  return w.take();
}

template <class T>
TypeInfo type_info() {
  return Codec<T>::type();
}

//! Whether the framework reads, writes and describes T (texts, booleans, integers,
//! described records and enumerations, and lists and optionals of those).
template <class T>
struct has_codec : std::bool_constant<std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                                      std::is_integral_v<T> || DescribedRecord<T> || DescribedEnum<T>> {};
template <class T>
struct has_codec<std::vector<T>> : has_codec<T> {};
template <class T>
struct has_codec<std::optional<T>> : has_codec<T> {};
template <class A, class B>
struct has_codec<std::pair<A, B>> : std::bool_constant<has_codec<A>::value && has_codec<B>::value> {};
template <class T>
inline constexpr bool has_codec_v = has_codec<T>::value;

//! The variant of a name (exact, case-sensitive), or the unknown-variant error.
template <DescribedEnum E>
Result<E> variant_of(std::string_view name) {
  std::size_t i = CORV_TRY(variant_position(describe_enum(tag<E>{}), name));
  return static_cast<E>(i);
}

template <DescribedEnum E>
std::string_view name_of(E e) {
  return describe_enum(tag<E>{}).names[static_cast<std::size_t>(e)];
}

}  // namespace corvanite::reader

//! The two named readers of a record or enumeration: `deserialize_<snake>_content` reads
//! the stored form, `deserialize_<snake>` the command form.
#define CORV_DEFINE_READERS(Type, snake)                                                  \
  inline ::corvanite::Result<Type> deserialize_##snake##_content(const ::corvanite::reader::Value& v) { \
    return ::corvanite::reader::read_as<Type>(v, ::corvanite::reader::ReadMode::Stored);   \
  }                                                                                       \
  inline ::corvanite::Result<Type> deserialize_##snake(const ::corvanite::reader::Value& v) { \
    return ::corvanite::reader::read_as<Type>(v, ::corvanite::reader::ReadMode::Command);  \
  }
