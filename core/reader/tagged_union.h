#pragma once
// Internally tagged unions: an object whose tag member (`kind`, `op`, …), wherever it
// stands, names the variant, and whose other members are that variant's fields. The
// reader finds the tag and the variant's members and words every failure with the
// framework's texts ("invalid type: …, expected internally tagged enum X", "missing field
// `kind`", "duplicate field `kind`", "unknown variant `x`, expected one of …"); each
// union's own reader then reads the members its variant uses. Members a variant does not
// use are ignored.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"
#include "core/reader/value.h"

namespace corvanite::reader {

struct TaggedUnionSpec {
  std::string_view type_name;                  //!< as the messages name the union ("DiffSource")
  std::string_view tag;                        //!< the member that names the variant
  std::span<const std::string_view> variants;  //!< the variants' names, in declared order
};

//! "internally tagged enum <type_name>"
std::string tagged_union_expected(const TaggedUnionSpec& spec);

//! The index in `spec.variants` of the variant `v` names. `v` must be an object with the
//! tag exactly once, a string equal to one of the names.
Read<std::size_t> read_union_tag(const Value& v, const TaggedUnionSpec& spec);

//! The member `name` of the variant's object: null when it is missing, a failure when it
//! occurs twice.
Read<const Value*> union_member(const Value& v, std::string_view name);

//! The member `name`, which the variant requires: "missing field `<name>`" without it.
Read<const Value*> required_union_member(const Value& v, std::string_view name);

}  // namespace corvanite::reader
