#pragma once
// A record's field table and the code it drives: `field<&R::m>("m")` rows, the generic
// record reader (object and array forms, every read mode) and writer, and
// CORV_DEFINE_RECORD_CODECS, which compiles them once per record. Only the units that
// hold field tables include this; everyone else reads and writes records through
// core/reader/record_reader.h, which declares the functions defined here.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/reader/record_reader.h"

namespace corvanite::reader {

//! A record from a YAML node: a mapping read by key, or an empty plain value read as a
//! mapping without keys. A repeated known key fails before its value is read; an unknown
//! key's value is skipped unread (aliases in it are neither followed nor counted).
//! Which fields of a record an object has named so far: bits on the stack for the usual
//! record, a list beyond that.
class FieldsSeen {
 public:
  explicit FieldsSeen(std::size_t n) {
    if (n > kInline) spill_.assign(n, false);
  }
  bool test(std::size_t i) const { return spill_.empty() ? (bits_[i / 64] >> (i % 64)) & 1U : spill_[i]; }
  //! Marks field i; true when it was already marked.
  bool test_and_set(std::size_t i) {
    if (!spill_.empty()) {
      const bool was = spill_[i];
      spill_[i] = true;
      return was;
    }
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool was = (bits_[i / 64] & bit) != 0;
    bits_[i / 64] |= bit;
    return was;
  }

 private:
  static constexpr std::size_t kInline = 128;
  std::uint64_t bits_[kInline / 64] = {};
  std::vector<bool> spill_;
};

//! A record's field positions in the byte order of their names.
class NameOrder {
 public:
  explicit NameOrder(std::vector<std::string_view> names) {
    by_name_.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) by_name_[i] = i;
    std::stable_sort(by_name_.begin(), by_name_.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    rank_.resize(names.size());
    for (std::size_t r = 0; r < by_name_.size(); ++r) rank_[by_name_[r]] = r;
  }
  //! The field whose name comes after field i's (the first one for i == n), or n past the
  //! last or when i is no field of this order.
  std::size_t after(std::size_t i, std::size_t n) const {
    std::size_t r = 0;
    if (i != n) {
      if (i >= rank_.size()) return n;
      r = rank_[i] + 1;
    }
    return r < by_name_.size() && by_name_[r] < n ? by_name_[r] : n;
  }

 private:
  std::vector<std::size_t> by_name_;
  std::vector<std::size_t> rank_;
};

//! R's name order, built on first use.
template <class R>
const NameOrder& name_order(const RecordSpec<R>& spec) {
  static const NameOrder order = [&] {
    std::vector<std::string_view> names;
    names.reserve(spec.fields.size());
    for (const auto& f : spec.fields) names.push_back(f.name);
    return NameOrder(std::move(names));
  }();
  return order;
}

template <class R>
Read<R> read_yaml_record(const RecordSpec<R>& spec, const Value& at) {
  const Value& v = *CORV_TRY(yaml_follow(at));
  const std::size_t n = spec.fields.size();
  R record{};
  FieldsSeen seen(n);
  if (CORV_TRY(yaml_record_shape(v, spec.name))) {
    CORV_TRY(yaml_enter(v));
    YamlNesting nesting;
    for (const auto& member : v.members) {
      YamlKey key = CORV_TRY(yaml_key(member));
      std::size_t i = field_position(spec, key.text);
      if (i == n) {
        CORV_TRY(yaml_complete(member.value));
        continue;
      }
      // A repeated key is placed at its record's mapping; the top mapping's own start tells
      // nothing (most often the file's first line), so a key repeated there is placed at
      // the repetition.
      if (seen.test_and_set(i)) {
        if (yaml_is_document_root(v)) {
          return std::unexpected(ReadFailure{msg::duplicate_field(spec.fields[i].name), member.key_pos});
        }
        return fail(v, msg::duplicate_field(spec.fields[i].name));
      }
      auto r = spec.fields[i].read(member.value, ReadMode::Yaml, record);
      if (!r) {
        prefix_path_key(r.error(), key.through_alias ? std::string_view("?") : key.text);
        return std::unexpected(std::move(r).error());
      }
    }
    CORV_TRY(yaml_complete(v));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen.test(i) && spec.fields[i].presence == Presence::Required) {
      return fail(v, msg::missing_field(spec.fields[i].name));
    }
  }
  return record;
}

template <class R>
Read<R> read_record(const RecordSpec<R>& spec, const Value& v, ReadMode mode) {
  if (mode == ReadMode::Yaml) return read_yaml_record(spec, v);
  const std::size_t n = spec.fields.size();
  static_assert(std::is_default_constructible_v<R>);
  R record{};
  if (v.kind == ValueKind::Object) {
    FieldsSeen seen(n);
    // Members come in the table's order (as written) or in the byte order of their keys (a
    // command's arguments): the field after the last one found, in either order, is tried
    // before the search. A guess is only taken when its name is the key.
    const NameOrder& order = name_order(spec);
    std::size_t next = 0;
    std::size_t next_by_name = order.after(n, n);
    for (const auto& member : v.members) {
      std::size_t i = n;
      if (next < n && spec.fields[next].name == member.key) i = next;
      else if (next_by_name < n && spec.fields[next_by_name].name == member.key) i = next_by_name;
      else i = field_position(spec, member.key);
      if (i == n) continue;  // unknown key: skipped unread
      next = i + 1;
      next_by_name = order.after(i, n);
      if (seen.test_and_set(i)) return fail(v, msg::duplicate_field(spec.fields[i].name));
      CORV_TRY(spec.fields[i].read(member.value, mode, record));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen.test(i) && spec.fields[i].presence == Presence::Required) {
        return fail(v, msg::missing_field(spec.fields[i].name));
      }
    }
    return record;
  }
  if (v.kind == ValueKind::Array) {
    const std::size_t len = v.items.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i < len) {
        CORV_TRY(spec.fields[i].read(v.items[i], mode, record));
      } else if (spec.fields[i].presence == Presence::Required) {
        return fail(v, msg::invalid_length(i, msg::struct_with_elements(spec.name, n)));
      }
    }
    if (len > n && mode != ReadMode::Toml) {
      return fail(v, msg::invalid_length(len, mode == ReadMode::Stored ? msg::elements_in_sequence(n)
                                                                       : std::string(msg::kFewerInArray)));
    }
    return record;
  }
  return fail(v, msg::invalid_type(v, msg::struct_named(spec.name)));
}

//! The record's fields as members of an object already begun: `"name":value` for every
//! row in declared order (absent optional values as null).
template <class R>
void write_fields(JsonWriter& w, const RecordSpec<R>& spec, const R& record) {
  for (const auto& f : spec.fields) {
    if (f.is_default != nullptr && f.is_default(record)) continue;
    w.key(f.name);
    f.write_text(w, record);
  }
}

//! The record as one JSON object, written by its field table.
template <class R>
void write_record(JsonWriter& w, const RecordSpec<R>& spec, const R& record) {
  w.begin_object();
  write_fields(w, spec, record);
  w.end_object();
}

//! A record's fields as the type description lists them, in declared order.
template <class R>
std::vector<FieldInfo> record_fields() {
  std::vector<FieldInfo> out;
  for (const auto& f : describe_record(tag<R>{}).fields) out.push_back({f.name, f.presence, f.type, f.doc});
  return out;
}

template <class R>
TypeInfo record_type(const RecordSpec<R>& spec) {
  return {TypeKind::Record, spec.name, nullptr, {}, &record_fields<R>, spec.doc};
}

// ---- building field tables ----

template <class M>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};

//! A record as default construction makes it, the value empty_record gives each field.
template <class R>
const R& new_record() {
  static const R fresh{};
  return fresh;
}

template <class T>
inline constexpr bool is_std_vector = false;
template <class T, class A>
inline constexpr bool is_std_vector<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

//! Makes `value` equal `fresh` (its value in a new record) keeping its room: an empty text
//! or list is cleared, an absent optional reset, anything else assigned a copy.
template <class T>
void empty_value(T& value, const T& fresh) {
  if constexpr (std::is_same_v<T, std::string> || is_std_vector<T>) {
    if (fresh.empty()) {
      value.clear();
    } else {
      value = fresh;
    }
  } else if constexpr (is_std_optional<T>) {
    if (fresh.has_value()) {
      value = fresh;
    } else {
      value.reset();
    }
  } else {
    value = fresh;
  }
}

//! empty_record for a table known while compiling (`Fields`, a constexpr array of
//! FieldSpec<R>): the same rows' `empty`s, each called directly, so that the compiler can
//! make them the plain clears a hand-written list would be while the table stays the one
//! list of the record's fields. A table that cannot empty the record does not compile.
template <const auto& Fields, class R>
void empty_record_inline(R& record) {
  static_assert(can_empty_record<R>(Fields), "every field of the table needs its empty");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto empty = Fields[I].empty;
          empty(record);
        }(),
        ...);
  }(std::make_index_sequence<std::size(Fields)>{});
}

//! Whether the member's value in a new record is an empty text or list or an absent
//! optional, worked out while compiling (empty_member then clears or resets it rather than
//! compare it with a kept new record). Not a constant for a record whose default cannot be
//! built while compiling.
template <auto M>
constexpr bool new_member_is_empty() {
  using R = typename member_traits<decltype(M)>::record;
  using T = typename member_traits<decltype(M)>::type;
  R fresh{};
  if constexpr (is_std_optional<T>) {
    return !(fresh.*M).has_value();
  } else if constexpr (std::is_same_v<T, std::string> || is_std_vector<T>) {
    return (fresh.*M).empty();
  } else {
    return false;
  }
}
template <auto M>
concept NewMemberKnownEmpty =
    requires { typename std::bool_constant<new_member_is_empty<M>()>; } && new_member_is_empty<M>();

//! A plain member's value in a new record (a number, a flag, an enumeration), when it can
//! be worked out while compiling: empty_member stores it as a constant.
template <auto M>
constexpr auto new_member_value() {
  using R = typename member_traits<decltype(M)>::record;
  R fresh{};
  return fresh.*M;
}
template <auto M>
concept NewMemberConstant = std::is_trivially_copyable_v<typename member_traits<decltype(M)>::type> &&
                            requires { typename std::bool_constant<(new_member_value<M>(), true)>; };

//! Makes one member equal its value in a new record, keeping its room: what can be known
//! while compiling is a plain clear, reset or store; anything else goes by empty_value.
template <auto M>
void empty_member(typename member_traits<decltype(M)>::record& record) {
  using R = typename member_traits<decltype(M)>::record;
  using T = typename member_traits<decltype(M)>::type;
  T& value = record.*M;
  if constexpr (NewMemberKnownEmpty<M>) {
    if constexpr (is_std_optional<T>) {
      value.reset();
    } else {
      value.clear();
    }
  } else if constexpr (NewMemberConstant<M>) {
    static constexpr T kNew = new_member_value<M>();
    value = kNew;
  } else {
    empty_value(value, new_record<R>().*M);
  }
}

//! A member can be emptied when its record has a default and the member can be copied.
template <auto M>
constexpr bool member_can_be_emptied() {
  using R = typename member_traits<decltype(M)>::record;
  using T = typename member_traits<decltype(M)>::type;
  return std::is_default_constructible_v<R> && std::is_copy_assignable_v<T>;
}

//! A row's `empty`: the new record's value, the room of strings and lists kept (a nested
//! record is assigned a copy: its strings keep their room through assignment, and one
//! copy costs less than a call per member; nested_record_field empties one through its
//! own table). None for a member that cannot be emptied.
template <auto M>
constexpr auto empty_field() {
  using R = typename member_traits<decltype(M)>::record;
  if constexpr (member_can_be_emptied<M>()) {
    return +[](R& record) { empty_member<M>(record); };
  } else {
    return static_cast<void (*)(R&)>(nullptr);
  }
}

//! One row of a field table: `field<&KeyValueRow::key>("key", Presence::Required)`, with
//! the field's documentation for the generated bindings as an optional third argument.
template <auto M>
constexpr auto field(std::string_view name, Presence presence = Presence::Defaulted, std::string_view doc = {}) {
  using R = typename member_traits<decltype(M)>::record;
  using T = typename member_traits<decltype(M)>::type;
  return FieldSpec<R>{
      name,
      presence,
      [](const Value& v, ReadMode mode, R& record) -> Read<void> {
        record.*M = CORV_TRY(Codec<T>::read(v, mode));
        return {};
      },
      [](JsonWriter& w, const R& record) { Codec<T>::write(w, record.*M); },
      &Codec<T>::type,
      doc,
      presence == Presence::OmittedAtDefault ? throw std::logic_error("use field_omitted_at_default") : nullptr,
      empty_field<M>(),
      member_can_be_emptied<M>(),
  };
}

//! A row whose field writers leave out while it equals a default-constructed value
//! (Presence::OmittedAtDefault); the member's type compares with `==`.
template <auto M>
constexpr auto field_omitted_at_default(std::string_view name, std::string_view doc = {}) {
  using R = typename member_traits<decltype(M)>::record;
  using T = typename member_traits<decltype(M)>::type;
  auto row = field<M>(name, Presence::Defaulted, doc);
  row.presence = Presence::OmittedAtDefault;
  row.is_default = [](const R& record) { return record.*M == T{}; };
  return row;
}

//! A row that writers leave out while it equals a default-constructed value, as
//! field_omitted_at_default's, but which the bindings mark optional (Presence::MayBeAbsent):
//! for a field the interface reads as it arrives, absent included, without filling it in.
template <auto M>
constexpr auto field_absent_at_default(std::string_view name, std::string_view doc = {}) {
  auto row = field_omitted_at_default<M>(name, doc);
  row.presence = Presence::MayBeAbsent;
  return row;
}

//! A row for a member that is a record of its own whose table `Fields` is known while
//! compiling (a constexpr array): it is emptied through that table (empty_record_inline),
//! member by member, where field<M> would assign it a copy of a new one.
template <auto M, const auto& Fields>
constexpr auto nested_record_field(std::string_view name, Presence presence = Presence::Defaulted,
                                   std::string_view doc = {}) {
  using R = typename member_traits<decltype(M)>::record;
  auto row = field<M>(name, presence, doc);
  row.empty = +[](R& record) { empty_record_inline<Fields>(record.*M); };
  return row;
}

}  // namespace corvanite::reader

//! A row whose key is the member's own name, spelled once: `CORV_FIELD(R, run_id)`, then
//! field's presence and documentation if any.
#define CORV_FIELD(Record, member, ...) ::corvanite::reader::field<&Record::member>(#member __VA_OPT__(, ) __VA_ARGS__)
//! The same for nested_record_field: `CORV_NESTED_RECORD_FIELD(R, entry, kEntryFields, ...)`.
#define CORV_NESTED_RECORD_FIELD(Record, member, fields, ...) \
  ::corvanite::reader::nested_record_field<&Record::member, fields>(#member __VA_OPT__(, ) __VA_ARGS__)
//! The same for field_omitted_at_default.
#define CORV_FIELD_OMITTED_AT_DEFAULT(Record, member, ...) \
  ::corvanite::reader::field_omitted_at_default<&Record::member>(#member __VA_OPT__(, ) __VA_ARGS__)
//! The same for field_absent_at_default.
#define CORV_FIELD_ABSENT_AT_DEFAULT(Record, member, ...) \
  ::corvanite::reader::field_absent_at_default<&Record::member>(#member __VA_OPT__(, ) __VA_ARGS__)

//! Defines, beside a record's field table, the three functions CORV_DECLARE_RECORD declares:
//! the record's reader, writer and type description, compiled here once for every unit
//! that reads, writes or describes the record.
#define CORV_DEFINE_RECORD_CODECS(Type) CORV_RECORD_CODECS_WITH(Type, )
//! The same for a record described in a header (tests' own records): the three are inline.
//! A record of one unit's own (an anonymous namespace) may use only some of the three.
#define CORV_DEFINE_INLINE_RECORD_CODECS(Type) CORV_RECORD_CODECS_WITH(Type, inline)
#define CORV_RECORD_CODECS_WITH(Type, specifier)                                                                 \
  [[maybe_unused]] specifier ::corvanite::reader::Read<Type> read_record_value(                                  \
      ::corvanite::reader::tag<Type>, const ::corvanite::reader::Value& v, ::corvanite::reader::ReadMode mode) { \
    return ::corvanite::reader::read_record(describe_record(::corvanite::reader::tag<Type>{}), v, mode);         \
  }                                                                                                              \
  [[maybe_unused]] specifier void write_record_json(::corvanite::reader::tag<Type>,                              \
                                                    ::corvanite::reader::JsonWriter& w, const Type& record) {    \
    ::corvanite::reader::write_record(w, describe_record(::corvanite::reader::tag<Type>{}), record);             \
  }                                                                                                              \
  [[maybe_unused]] specifier ::corvanite::reader::TypeInfo record_type_info(::corvanite::reader::tag<Type>) {    \
    return ::corvanite::reader::record_type(describe_record(::corvanite::reader::tag<Type>{}));                  \
  }
